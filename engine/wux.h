// The correction engine: a thread object built in the main thread, whose own
// thread reads the clocks-and-orbits stream, computes broadcast-minus-precise
// corrections per caster stream, uploads them and writes the output files.
// Its slots (log, new ephemerides, socket hand-over) run in the main thread.
#ifndef WUX_ENGINE_WUX_H
#define WUX_ENGINE_WUX_H

#include <array>
#include <atomic>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

#include <newmat.h>

#include "engine/ephpair.h"
#include "engine/firstreport.h"
#include "rtcm/clock_orbit_rtcm.h"

class QFile;
class QIODevice;
class QTcpServer;
class QTcpSocket;
class QTextStream;
class t_eph;
class t_wuxcaster;
class t_wuxeph;
class wuxRinex;
class wuxSP3;

// The current epoch of the clocks-and-orbits stream (GPS time).
struct t_epochTime {
  int GPSweek = 0;       // 0 until the first epoch line
  double GPSweeks = 0.0; // s of week, fraction kept
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int min = 0;
  double sec = 0.0;      // s
};

// Satellite lines of one epoch batch (each without its leading "P") with the
// epoch that was current when the collection ended.
struct t_epochBatch {
  QList<QByteArray> lines;
  t_epochTime epoch;
};

// Satellite lines and epoch lines of the clocks-and-orbits stream.
namespace clkstream {
constexpr qint64 kMaxLineBytes = 4096;  // longer lines are dropped whole
constexpr int kLookAheadBytes = 80;     // a "*" this close ends a batch
constexpr int kRecordSize = 14;         // values of a precise record
constexpr double kKmToM = 1000.0;
constexpr double kUsToS = 1.0e-6;

// Reads year, month, day, hour, minute and second after the first token.
// Unreadable fields are 0; returns false when a field is unreadable or out of
// its calendar range (such an epoch is not processed).
bool parseEpochLine(const QByteArray& line, t_epochTime& epoch);

// Satellite id of a satellite-line text (the line without its "P").
QString satelliteId(const QByteArray& text);

// Satellite number of an id such as "G05": the number after the system letter
// (0 when it is not one).
int satelliteNumber(const QString& prn);

// Precise record (14 values, m and s) of a satellite-line text. Values missing
// at the end, and every value from the first one that is not a finite number
// on, are 0.
NEWMAT::ColumnVector preciseRecord(const QByteArray& text);
}  // namespace clkstream

// Header and code-bias values of the SSR records of one caster turn.
namespace casterturn {
// GPS seconds of week, truncated toward zero.
int gpsEpoch(double GPSweeks);
// GLONASS time of day (s, 0..86399) of a GPS epoch on the given GPS date.
int glonassEpoch(double GPSweeks, int year, int month, int day);
// Three code biases from P1-C1 (value 9, m) and P1-P2 (value 10, m) of a precise record.
void fillCodeBias(CodeBiasSat& sat, bool glonass, int id, const NEWMAT::ColumnVector& rec);
}  // namespace casterturn

class t_wux : public QThread {
  Q_OBJECT

 public:
  explicit t_wux(QObject* parent = nullptr);
  ~t_wux() override;

  // Asks the engine thread to end and waits until it has; the thread first reads the
  // rest of the epoch under way that is waiting. No effect when it is not running.
  void stop();

 signals:
  void newMessage(QByteArray msg);
  void error(QByteArray msg);
  void moveSocket(QThread* tt);
  void newEphBytes(int nBytes);
  void newClkBytes(int nBytes);
  void newOutBytes1(int nBytes);
  void newOutBytes2(int nBytes);
  void newOutBytes3(int nBytes);
  void newOutBytes4(int nBytes);
  void newOutBytes5(int nBytes);
  void newOutBytes6(int nBytes);
  void newOutBytes7(int nBytes);
  void newOutBytes8(int nBytes);
  void newOutBytes9(int nBytes);
  void newOutBytes10(int nBytes);
  void newOutEphBytes(int nBytes);

 protected:
  void run() override;

  // The caster turns of one batch (engine thread). Virtual so that the reader
  // can be exercised on its own.
  virtual void processBatch(const t_epochBatch& batch);

 private slots:
  void slotNewEph(t_eph* ep, int nBytes);
  void slotNewConnection();
  void slotMessage(const QByteArray msg);
  void slotError(const QByteArray msg);
  void slotMoveSocket(QThread* tt);

 private:
  friend struct t_wuxTestAccess;

  void deleteWuxEph();
  // A message for the log from the engine thread: queued to the main thread.
  void logQueued(const QByteArray& msg);
  void takeOverSocket();
  bool replacedClientRead();
  void finishEpoch();

  // Stream reader (engine thread).
  void readRecords();
  void readEpoch();
  bool readLine(QIODevice* dev);
  void dropPartialOverlongLine(QIODevice* dev);
  void echo(const QByteArray& line);

  // Caster turns and corrections (engine thread).
  // A satellite line of the batch as the first turn found it.
  struct t_batchSat {
    QString prn;
    int id = 0;                 // satellite number
    bool gps = false;
    bool glonass = false;
    t_ephPair* pair = nullptr;  // store entry holding the line's record; null: none then
  };
  void casterTurn(int p, t_wuxcaster* caster, const t_epochBatch& batch,
                  QList<t_batchSat>& sats);
  t_ephPair* batchEntry(int p, const t_epochBatch& batch, int i, QList<t_batchSat>& sats);
  // outLine: the correction line, or null when the stream has no file for it.
  // memo: evaluations of eph shared by the turns of a batch, or null.
  void processSatellite(int p, const QString& refSys, bool CoM, t_eph* eph, int GPSweek,
                        double GPSweeks, const QString& prn, const NEWMAT::ColumnVector& rec,
                        ClockOrbit::SatData* sd, QString* outLine,
                        t_broadcastMemo* memo = nullptr);
  const t_broadcastMemo::t_entry& broadcastAt(t_eph* eph, t_broadcastMemo* memo, int k,
                                              int week, double secs);
  void emitOutBytes(int ic, int nBytes);
  // One message per satellite and issue of data: "<what> out of SSR range: <prn> left out".
  void reportOutOfRange(QMap<QString, int>& reported, const char* what, const QString& prn,
                        int iod);
  // Ephemeris store: a new epoch of the stream, by which every entry chooses
  // its ephemeris in use (engine thread), and the message on a record left
  // out for its date, once per satellite and record epoch.
  void streamEpoch(int GPSweek, double GPSweeks);
  void reportFarEph(const QString& prn, int GPSweek, double GPSweeks);
  bool fitsEphMessage(const t_eph& ep);  // main thread

  // Helmert transformation of an Earth-fixed position (m) into `system`.
  void crdTrafo(int GPSweek, NEWMAT::ColumnVector& xyz, const QString& system);
  void crdTrafo(int GPSweek, std::array<double, 3>& xyz, const QString& system);
  // The 15 "Custom" parameters as the configuration file now holds them.
  const std::array<double, 15>& customTrafoParameters();
  // For the life of one caster turn the "Custom" parameters are looked up in
  // the file once, so that every satellite of a message is transformed alike.
  class t_customTurn {
   public:
    explicit t_customTurn(t_wux& w) : _w(w) {
      _w._customTurn = true;
      _w._customLookedUp = false;
    }
    ~t_customTurn() { _w._customTurn = false; }
    t_customTurn(const t_customTurn&) = delete;
    t_customTurn& operator=(const t_customTurn&) = delete;

   private:
    t_wux& _w;
  };

  QTcpServer* _clkServer = nullptr;
  QTcpSocket* _clkSocket = nullptr;      // lives in the engine thread
  QList<t_wuxcaster*> _casters;
  t_wuxcaster* _casterEph = nullptr;
  QFile* _logFile = nullptr;
  QTextStream* _logStream = nullptr;
  QFile* _echoFile = nullptr;
  QTextStream* _echoStream = nullptr;
  t_wuxeph* _ephClient = nullptr;
  QMutex _mutex;                          // ephemeris store and socket hand-over
  QMap<QString, t_ephPair*> _ephStore;
  t_streamTime _streamTime;               // set by the engine thread, read by slotNewEph
  QMap<QString, QPair<int, double>> _farEphReported;  // engine thread: last far record per satellite
  wuxRinex* _rnx = nullptr;
  wuxSP3* _sp3 = nullptr;

  QByteArray _clkLine;                    // last line read, with its line end
  int _GPSweek = 0;
  double _GPSweeks = 0.0;                 // s
  int _year = 0;
  int _month = 0;
  int _day = 0;
  int _hour = 0;
  int _min = 0;
  double _sec = 0.0;                      // s
  bool _firstEpochRead = false;           // collecting (an epoch line has been read)
  bool _epochValid = false;               // current epoch fields are in range
  bool _dropToLineEnd = false;            // rest of an overlong line still to be dropped
  qint64 _clkBytesRead = 0;               // bytes taken from the client sockets so far
  qint64 _replacedUntil = -1;             // ... when a moved-in client may take over; -1: none waits

  // Parameters of the transformation last applied.
  double _dx = 0.0, _dy = 0.0, _dz = 0.0;     // m
  double _dxr = 0.0, _dyr = 0.0, _dzr = 0.0;  // m/year
  double _ox = 0.0, _oy = 0.0, _oz = 0.0;     // arc seconds
  double _oxr = 0.0, _oyr = 0.0, _ozr = 0.0;  // arc seconds/year
  double _sc = 0.0;                           // 1e-9
  double _scr = 0.0;                          // 1e-9/year
  double _t0 = 0.0;                           // year

  // "Custom" parameters as last read, and the state of the configuration
  // file they were read from; read again whenever that state changes.
  struct t_fileStamp {
    QString name;
    QByteArray path;  // name in the file system's encoding
    qint64 dev = -1, ino = -1, size = -1;
    qint64 mtimeNs = -1, ctimeNs = -1;  // ns since 1970
    bool operator==(const t_fileStamp& o) const {
      return name == o.name && dev == o.dev && ino == o.ino && size == o.size &&
             mtimeNs == o.mtimeNs && ctimeNs == o.ctimeNs;
    }
  };
  std::array<double, 15> _customPar{};
  t_fileStamp _customStamp;
  bool _customValid = false;  // _customPar belong to _customStamp (engine thread only)
  bool _customTurn = false;       // a caster turn is under way
  bool _customLookedUp = false;   // ... and has looked the parameters up

  QTcpSocket* _newClkSocket = nullptr;    // accepted, still in the main thread
  QTcpSocket* _movedClkSocket = nullptr;  // moved, not yet taken over
  std::atomic<bool> _stopRequested{false};

  // Broadcast position and clock (m, s) and velocity (m/s) of the current
  // evaluation, kept to spare two allocations per evaluation (engine thread).
  NEWMAT::ColumnVector _xc{4};
  NEWMAT::ColumnVector _vv{3};
  t_broadcastMemo::t_entry _lastBroadcast;  // the evaluation when there is no memo

  // Satellites left out for values outside their wire fields, with the
  // ephemeris (IOD) they were reported for (engine thread only): of every
  // message, and of the code-bias messages only.
  QMap<QString, int> _outOfRangeReported;
  QMap<QString, int> _biasOutOfRangeReported;
  // The same for ephemerides not uploaded (main thread only).
  QMap<QString, int> _ephOutOfRangeReported;
};

#endif
