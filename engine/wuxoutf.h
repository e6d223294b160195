// Base of the rotating output files (Clock RINEX, SP3): sampling, file naming
// from GPS week, day and interval, rotation to the file of each epoch's
// interval, and opening in truncate or append mode. Subclasses write the
// header and the records.
#ifndef WUX_ENGINE_WUXOUTF_H
#define WUX_ENGINE_WUXOUTF_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QQueue>
#include <QString>

#include <fstream>

#include <newmat.h>

class wuxoutf {
 public:
  // path may hold one "${NAME}" reference; it is expanded and completed by a
  // trailing separator unless empty (empty: current working directory). The
  // directory is not created.
  wuxoutf(const QString& prefix, const QString& extension, const QString& path,
          const QString& interval, int sampling);
  // Closes the open file with the base's closeFile; a subclass with a trailer
  // writes it in its own destructor.
  virtual ~wuxoutf();

  // Sampling, rotation and opening for one satellite record. Returns 0 when the
  // record is to be written, -1 when sampling skips it (then nothing is opened,
  // closed or written). A file that cannot be opened still returns 0.
  virtual int write(int GPSweek, double GPSweeks, const QString& prn,
                    const NEWMAT::ColumnVector& xx);

  // File-name suffix of the interval that holds epoch, such as "_N00" for
  // 13:11 with "15 min"; stores that interval's end in closeEpoch when given.
  static QString nextEpochStr(const QDateTime& epoch, const QString& interval,
                              QDateTime* closeEpoch);

 protected:
  // Header of a newly started (not continued) file; epoch is its first record's.
  virtual void writeHeader(const QDateTime& epoch) = 0;
  // The text a subclass's closeFile ends each file with; cut off when a file
  // that another run closed is continued.
  virtual QByteArray trailer() const { return {}; }
  // Closes the stream; a subclass with a trailer writes it first, then calls this.
  virtual void closeFile();
  // Names the current file and sets its start and close epochs.
  void resolveFileName(int GPSweek, const QDateTime& epoch);

  std::ofstream _out;        // current file
  int _sampl;                // s, 0: every epoch
  bool _fileOpen;            // opened (or opening tried) and not yet closed
  QDateTime _closeEpoch;     // UTC; invalid until the first file is named
  QDateTime _fileStart;      // UTC, start of the current file's interval
  QString _path;             // expanded, ends with the separator unless empty
  QString _intr;             // file interval text, such as "15 min"
  QString _ext;              // such as ".clk"
  QString _prefix;           // such as "WUX"
  QByteArray _fName;         // full name of the current file, 8-bit

 private:
  // Closes the current file (with the subclass's closeFile), remembering
  // where its records end.
  void leaveFile();
  // Names and opens the file of epoch's interval.
  void openFile(int GPSweek, const QDateTime& epoch);
  // Cuts the trailer off the end of an existing file, if it ends with it.
  void cutTrailer(const QString& name) const;
  void rememberWritten(const QByteArray& fileName, qint64 size);

  // Files this run has left, with their length before any trailer; the
  // oldest are forgotten first.
  QHash<QByteArray, qint64> _written;
  QQueue<QByteArray> _writtenOrder;

  wuxoutf(const wuxoutf&) = delete;
  wuxoutf& operator=(const wuxoutf&) = delete;
};

#endif
