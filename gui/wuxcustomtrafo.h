// Dialog for the 14 Helmert parameters and reference epoch of the reference system "Custom".
#ifndef WUX_GUI_WUXCUSTOMTRAFO_H
#define WUX_GUI_WUXCUSTOMTRAFO_H

#include <QDialog>

class QLineEdit;
class QPushButton;

class wuxCustomTrafo : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFields = 15;

  explicit wuxCustomTrafo(QWidget* parent);
  ~wuxCustomTrafo() override;

 public slots:
  // Stores all fifteen texts when every field is filled, else warns; closes as accepted.
  void accept() override;
  void slotWhatsThis();

 private:
  QLineEdit* _field[kFields] = {};  // objectName is the settings key
  QPushButton* _buttonWhatsThis = nullptr;
  QPushButton* _buttonCancel = nullptr;
  QPushButton* _buttonOK = nullptr;
};

#endif
