// Workload of the benchmarks: real broadcast ephemerides of 2016-06-06 around
// 12:00 GPS time, a clocks-and-orbits stream that fits them, and the INI
// options of a server with ten caster streams on a loopback caster.
#ifndef WUX_BENCH_WORKLOAD_H
#define WUX_BENCH_WORKLOAD_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class t_eph;

namespace wbench {

constexpr int kWeek = 1900;               // GPS week of 2016-06-06
constexpr double kFirstEpoch = 129600.0;  // s of week: 2016-06-06 12:00:00 GPS time
constexpr double kDt = 60.0;              // s, time increment to the second precise position
constexpr int kStreams = 10;

// One navigation record per satellite in the RINEX 3 form the ephemeris server
// sends (GPS: 8 lines, GLONASS: 4 lines, without line ends): the GPS record
// whose epoch is nearest 12:00, the GLONASS record of 12:15:00 UTC. At most
// maxGps GPS and maxGlo GLONASS satellites, in satellite order.
QList<QStringList> realRecords(int maxGps = 32, int maxGlo = 24);

// A new t_ephGPS or t_ephGlo read from one record (owned by the caller).
t_eph* ephemerisOf(const QStringList& record);

// The records as the ephemeris server sends them, each line ended by "\n".
QByteArray navText(const QList<QStringList>& records);

// Epochs of the clocks-and-orbits stream, one second apart from kFirstEpoch +
// firstOffset: each an epoch line and one satellite line per record. The
// precise orbit is the broadcast one moved by a few decimetres and its clock
// a few nanoseconds off, so every correction is small and fits its field.
QList<QByteArray> preciseEpochs(const QList<QStringList>& records, int firstOffset, int count);

// The satellite-line texts (without "P") and epoch of one epoch text.
struct t_batchText {
  QList<QByteArray> lines;
  int year, month, day, hour, min;
  double sec;
};
t_batchText batchOf(const QByteArray& epochText);

// Reference systems of the ten streams: six transformed, one of them "Custom";
// the last two refer to the centre of mass.
QString refSysOf(int stream);  // stream 1..10
bool comOf(int stream);

// Options of a server with ten streams uploading to 127.0.0.1:casterPort
// (mountpoints "WUX1".."WUX10"). customAs replaces "Custom" (e.g. "ETRF2000"
// to compare a stream whose parameters need no configuration read).
QMap<QString, QString> serverOptions(quint16 casterPort, const QString& customAs = "Custom");

// Writes the options into an INI file (section General).
bool writeIni(const QString& fileName, const QMap<QString, QString>& options);

// Resident set size of a process in KiB from /proc (0 when unknown); pid 0: this process.
long residentKiB(long pid = 0);

// CPU time (user + system) a process has used so far, in seconds, from /proc (0 when unknown).
double cpuSeconds(long pid);

}  // namespace wbench

#endif
