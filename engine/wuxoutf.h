// Base of the rotating output files (Clock RINEX, SP3): sampling, file naming
// from GPS week, day and interval, rotation to the file of each epoch's
// interval, opening in truncate or append mode, and the epochs the files
// leave out or set aside. Subclasses write the header and the records.
#ifndef WUX_ENGINE_WUXOUTF_H
#define WUX_ENGINE_WUXOUTF_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QQueue>
#include <QSet>
#include <QString>

#include <fstream>
#include <functional>

#include <newmat.h>

class wuxoutf {
 public:
  // path may hold one "${NAME}" reference; it is expanded and completed by a
  // trailing separator unless empty (empty: current working directory). The
  // directory is not created.
  wuxoutf(const QString& prefix, const QString& extension, const QString& path,
          const QString& interval, int sampling);
  // Closes the open file with the base's closeFile; a subclass with a trailer
  // ends it in its own destructor (finishFile).
  virtual ~wuxoutf();

  // Sampling, rotation and opening for one satellite record. Returns 0 when the
  // record is to be written, -1 when sampling skips it or its epoch is left out
  // of the files or held back (then nothing is opened, closed or written). A
  // held record that is written later comes through write again. A file that
  // cannot be opened or written still returns 0; the next record tries again.
  virtual int write(int GPSweek, double GPSweeks, const QString& prn,
                    const NEWMAT::ColumnVector& xx);

  // Receives the writer's messages (each once per file name); none by default.
  void setLog(std::function<void(const QByteArray&)> log) { _log = std::move(log); }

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
  // Leaves the current file as at a change of file, with the subclass's trailer.
  void finishFile();
  // Names the current file and sets its start and close epochs.
  void resolveFileName(int GPSweek, const QDateTime& epoch);
  // Whether the record that write last passed is the first of its epoch in
  // the current file (a file started afresh or cut back may follow an epoch
  // written before).
  bool firstOfEpoch() const { return _firstOfEpoch; }
  // Flushes the lines written for a record; false when they did not all reach
  // the file. What a failed write left of them is cut off before the next
  // record, which opens the file again.
  bool flushLines();

  std::ofstream _out;        // current file
  int _sampl;                // s, 0: every epoch
  bool _fileOpen;            // a current file is named (its opening may have failed)
  QDateTime _closeEpoch;     // UTC; invalid until the first file is named
  QDateTime _fileStart;      // UTC, start of the current file's interval
  QString _path;             // expanded, ends with the separator unless empty
  QString _intr;             // file interval text, such as "15 min"
  QString _ext;              // such as ".clk"
  QString _prefix;           // such as "WUX"
  QByteArray _fName;         // full name of the current file, 8-bit

 private:
  // A file this run has left, as it left it.
  struct t_leftFile {
    qint64 recordsEnd = 0;       // bytes before its trailer
    qint64 size = 0;             // bytes, trailer included
    qint64 dev = -1, ino = -1;   // identity in the file system
    QDateTime lastEpoch;         // UTC, of its last record
    bool suspect = false;        // the stream went back before its start after it
    bool headerPending = false;  // its header never reached it
  };
  // How the records of a new epoch reach their file.
  enum class t_entry { LeftOut, Continue, SetAside, Append, Start };
  // What becomes of the records of a new epoch.
  enum class t_fate { Written, LeftOut, Held };
  // A record of the held epoch, as handed over.
  struct t_heldRecord {
    int GPSweek;
    double GPSweeks;  // s
    QString prn;
    NEWMAT::ColumnVector xx;
  };
  // Where an epoch's records begin in the current file.
  struct t_epochStart {
    QDateTime epoch;  // UTC
    qint64 offset;    // bytes
  };

  QByteArray fileNameOf(int GPSweek, const QDateTime& epoch, const QString& suffix) const;
  // Where the records of an epoch other than the last record's go (the current
  // file, named but not yet opened when it changes), or whether they are left
  // out of the files or held back.
  t_fate placeEpoch(int GPSweek, const QDateTime& epoch);
  t_fate placeInOpenFile(const QDateTime& epoch);
  // The next epoch of the open file after a held one decides for both.
  t_fate decideHeld(const QDateTime& epoch);
  void hold(int GPSweek, double GPSweeks, const QString& prn, const NEWMAT::ColumnVector& xx);
  void leaveOutHeld();
  // Writes the held records through the subclass's write.
  void releaseHeld();
  // Sets the epochs of the current file later than epoch aside and makes
  // the last epoch left the file's last (invalid: none); false when they
  // reach back past the epoch starts kept.
  bool setTailAside(const QDateTime& epoch);
  // Copies the records from start on into the ".stray" file, as a file of
  // their own, and has the current file cut back to start.
  void moveTailAside(const t_epochStart& start);
  // Sets the current file aside whole and starts it afresh.
  void restartAside();
  // Opens the current file when it is not open or a write failed, and notes
  // where epoch begins in it.
  void readyStream(const QDateTime& epoch);
  // The stream's notation and width as a new file needs them.
  void resetFormat();
  t_entry entryOf(const QByteArray& name, const QDateTime& epoch, bool backwards);
  // Opens the current file from where its content is known whole: a new file
  // (or one whose header never reached it) afresh with its header, any other
  // at its end, after what a failed write left there is cut off.
  void startStream(const QDateTime& epoch);
  // Length of an existing file without the trailer it ends with, if any.
  qint64 recordsEndOf(const QByteArray& name) const;
  // Closes the current file (with the subclass's closeFile), remembering it.
  void leaveFile();
  // Renames a suspect file to its name plus ".stray".
  void setAside(const QByteArray& name);
  bool stillAsLeft(const QByteArray& name, const t_leftFile& left) const;
  void rememberWritten(const QByteArray& fileName, const t_leftFile& left);
  void forgetWritten(const QByteArray& fileName);
  void report(const QByteArray& text, const QByteArray& fileName);

  // Current file: content known whole up to _goodSize.
  qint64 _goodSize = 0;          // bytes
  bool _headerPending = false;   // new, its header has not reached it yet
  QDateTime _lastEpoch;          // UTC, of its last record
  bool _suspect = false;         // the stream went back before its start
  // The epoch of the last record handed over, and what became of it.
  QDateTime _epoch;
  t_fate _epochFate = t_fate::Written;
  // An epoch of the open file not later than its last, held back until the
  // next epoch of the file tells whether it or the file's tail is the stray.
  QDateTime _heldEpoch;            // UTC; invalid: none held
  QList<t_heldRecord> _held;
  bool _releasing = false;         // the held records are being written
  bool _firstOfEpoch = false;      // see firstOfEpoch
  // Where the last epochs of the current file begin, oldest first.
  QList<t_epochStart> _epochStarts;
  bool _startsFromFirst = false;   // they begin with the file's first epoch, after its header
  // The last epoch before them; invalid when none is known (a new file, or
  // another run's content, which the files do not order against).
  QDateTime _epochBeforeStarts;

  // Files this run has left; the oldest are forgotten first.
  QHash<QByteArray, t_leftFile> _written;
  QQueue<QByteArray> _writtenOrder;
  QSet<QByteArray> _reported;    // messages given, each with its file name
  std::function<void(const QByteArray&)> _log;

  wuxoutf(const wuxoutf&) = delete;
  wuxoutf& operator=(const wuxoutf&) = delete;
};

#endif
