// Writes the seed corpora of the fuzz targets into <source>/fuzz/corpus/:
// ephemeris records converted from the real navigation files of 2016-06-06,
// frames from the system's own encoders (SSR messages, messages 1019/1020)
// and from the converter tests' observation encoder, stream lines, INI files
// and command lines. Usage: fuzz_seedgen <source dir> <shared dir>.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "engine/wuxsettings.h"
#include "gnss/ephemeris.h"
#include "gnss/rtcm3frame.h"
#include "rtcm/clock_orbit_rtcm.h"
#include "tests/rtcm/rtcm3_test_encoder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// Root folder of all corpora. main sets it before the first save, and save joins the target and
// seed names to it, so nothing may be saved earlier.
fs::path gOut;

// Creates the target's folder on first use and replaces a seed of the same name, so a repeated run
// refreshes the corpus in place. Binary mode keeps frame bytes from being altered as line ends.
void save(const std::string& target, const std::string& name, const Bytes& b) {
  fs::create_directories(gOut / target);
  std::ofstream f(gOut / target / name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// Takes the bytes by the string's length, so the NULs that separate command-line arguments reach
// the file.
void save(const std::string& target, const std::string& name, const std::string& s) {
  save(target, name, Bytes(s.begin(), s.end()));
}
// Braces around one number give a one-byte part, which is how main puts an option byte in front:
// cat({{4}, x}) is the byte 4 followed by x.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The length-prefixed payload form of a stream of frames (see fuzz/reframe.h).
Bytes chunks(const Bytes& frames) {
  Bytes out;
  size_t at = 0;
  // Six bytes are the smallest frame: three of header, three of CRC and no payload. The input must
  // be whole frames back to back, since the copy below relies on the length in each header.
  while (at + 6 <= frames.size()) {
    // The length has 10 bits, its upper two being the low bits of the second header byte. A
    // 67-byte frame of message 1019 holds 61 payload bytes, so it becomes 00 3D and those 61
    // bytes; header and CRC are left for frameChunks to rebuild.
    const size_t len = ((size_t(frames[at + 1]) & 3) << 8) | frames[at + 2];
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len & 0xFF));
    out.insert(out.end(), frames.begin() + long(at) + 3, frames.begin() + long(at + 3 + len));
    at += len + 6;
  }
  return out;
}

// ---- Ephemeris records: RINEX 2 navigation records in the RINEX 3 record form.

double rinexNumber(std::string s) {
  // Navigation files may write exponents the Fortran way, which strtod does not read: 1.5D-04
  // would end at 1.5. A blank field converts to 0.
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  return std::strtod(s.c_str(), nullptr);
}

std::vector<std::string> readLines(const fs::path& p) {
  // A file that cannot be opened gives an empty list, not an error; main notices this for the
  // navigation files by their record count.
  std::ifstream f(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  return lines;
}

// Records (lines without line ends) of a RINEX 2 navigation file, as RINEX 3 text.
std::vector<QStringList> convertNavFile(const fs::path& p, char system, int lineCount) {
  const std::vector<std::string> lines = readLines(p);
  size_t at = 0;
  while (at < lines.size() && lines[at].find("END OF HEADER") == std::string::npos) ++at;
  // Steps over the end-of-header line itself. Without such a line the index is already past the
  // end, so the loop below does not run and no records come back.
  ++at;
  std::vector<QStringList> records;
  char buf[256];
  // Only whole records are taken; leftover lines at the end that are fewer than lineCount are
  // ignored.
  for (; at + size_t(lineCount) <= lines.size(); at += size_t(lineCount)) {
    const std::string& l = lines[at];
    // The third number of the epoch line occupies columns 60 to 78 counted from 0, so a shorter
    // line cannot be a full epoch line. Conversion stops there and keeps the records gathered so
    // far.
    if (l.size() < 79) break;
    const int prn = std::atoi(l.substr(0, 2).c_str());
    const int yy = std::atoi(l.substr(3, 2).c_str());
    const int mo = std::atoi(l.substr(6, 2).c_str());
    const int dd = std::atoi(l.substr(9, 2).c_str());
    const int hh = std::atoi(l.substr(12, 2).c_str());
    const int mi = std::atoi(l.substr(15, 2).c_str());
    const double ss = rinexNumber(l.substr(17, 5));
    // The epoch part grows from 22 to 23 columns, with a letter before the number and a four-digit
    // year: 16 becomes 2016, so the file must date from 2000 or later. Seconds are cut to whole
    // ones. Three numbers of 19 columns bring the line to 80.
    std::snprintf(buf, sizeof buf, "%c%02d %04d %02d %02d %02d %02d %02d%19.11e%19.11e%19.11e\n", system,
                  prn, 2000 + yy, mo, dd, hh, mi, int(ss), rinexNumber(l.substr(22, 19)),
                  rinexNumber(l.substr(41, 19)), rinexNumber(l.substr(60, 19)));
    QStringList rec{QString::fromLatin1(buf)};
    for (int k = 1; k < lineCount; ++k) {
      std::string o = lines[at + size_t(k)];
      // Trailing blanks may be absent from the file, and substr throws when it starts beyond the
      // end of a string. Padding to 79 columns turns missing fields into blanks, which read as 0.
      o.resize(79, ' ');
      // Four leading blanks instead of the three in RINEX 2 keep the numbers aligned with those of
      // the epoch line.
      std::snprintf(buf, sizeof buf, "    %19.11e%19.11e%19.11e%19.11e\n", rinexNumber(o.substr(3, 19)),
                    rinexNumber(o.substr(22, 19)), rinexNumber(o.substr(41, 19)),
                    rinexNumber(o.substr(60, 19)));
      rec << QString::fromLatin1(buf);
    }
    records.push_back(rec);
  }
  return records;
}

// The record's lines already end in a newline, so they are joined with nothing between them.
std::string text(const QStringList& rec) { return rec.join(QString()).toStdString(); }

template <class Eph>
Bytes message(const QStringList& rec) {
  Eph eph;
  eph.read(rec);
  // 128 bytes leave room for either message, 67 bytes for 1019 and 51 for 1020; the buffer is then
  // cut to the length the encoder returns.
  Bytes b(128, 0);
  b.resize(size_t(eph.RTCM3(b.data())));
  return b;
}

// ---- SSR records with every field set.

ClockOrbit sampleClockOrbit() {
  ClockOrbit co{};
  // Both epochs name one instant, 2016-06-06 00:00:30 GPS time. For GPS it is second 86430 of the
  // week; for GLONASS it is second 10813 of the Moscow day, three hours ahead of UTC, which was 17
  // s behind GPS time.
  co.GpsEpoch = 86400 + 30;
  co.GlonassEpoch = 3 * 3600 - 17 + 30;
  co.UpdateInterval = 2;
  co.ReferenceDatum = 1;
  co.HasClock = co.HasOrbit = co.HasUra = co.HasHighRateClock = 1;
  const int gps[] = {5, 12, 32}, glo[] = {4, 24};
  // The factor k is 1, 2, 3 for the GPS satellites and -1.5, -2.5 for the GLONASS ones, so no two
  // satellites share their corrections and each orbit and clock field occurs with both signs.
  auto fill = [](ClockOrbit::SatData& s, int id, double k) {
    s.Id = id;
    s.Iod = 80 + id;
    s.Ura = 0.25 * k;
    s.HighRateClock = -0.0123 * k;
    s.Orbit = {0.3456 * k, -0.2347 * k, 0.0789 * k, 0.0012 * k, -0.0034 * k, 0.0005 * k};
    s.Clock = {-1.2345 * k, 0.00067 * k, -0.00000123 * k};
  };
  for (int i = 0; i < 3; ++i) fill(co.Sat[i], gps[i], i + 1);
  co.GpsSatCount = 3;
  // GLONASS entries start at a fixed index of the shared array, not right after the last GPS entry
  // in use, so each system needs its own count.
  for (int i = 0; i < 2; ++i) fill(co.Sat[ssr::kGlonassFirstSat + i], glo[i], -(i + 1.5));
  co.GlonassSatCount = 2;
  return co;
}

CodeBias sampleCodeBias() {
  CodeBias b{};
  b.GpsEpoch = 86400 + 30;
  b.GlonassEpoch = 3 * 3600 - 17 + 30;
  b.UpdateInterval = 2;
  b.GpsSatCount = 2;
  b.GlonassSatCount = 1;
  // Two GPS slots, then the first GLONASS slot; these must agree with the two counts above.
  int idx[] = {0, 1, ssr::kGlonassFirstSat};
  int ids[] = {5, 31, 7};
  for (int i = 0; i < 3; ++i) {
    CodeBiasSat& s = b.Sat[idx[i]];
    s.Id = ids[i];
    s.BiasCount = 3;
    // Bias types are 0, 1 and 11, so the numbering has a gap. Values run from -1.5 for i = k = 0
    // to -0.02 for i = k = 2.
    for (int k = 0; k < 3; ++k) s.Biases[k] = {k == 2 ? 11 : k, float(-1.5 + 0.37 * (i + k))};
  }
  return b;
}

Bytes ssrFrames(int type) {
  const ClockOrbit co = sampleClockOrbit();
  Bytes b(8192, 0);
  b.resize(size_t(MakeClockOrbit(&co, type, 0, reinterpret_cast<char*>(b.data()), b.size())));
  return b;
}
Bytes bias(int type) {
  const CodeBias cb = sampleCodeBias();
  Bytes b(8192, 0);
  b.resize(size_t(MakeBias(&cb, type, 0, reinterpret_cast<char*>(b.data()), b.size())));
  return b;
}

// ---- Station messages, field widths of their RTCM 3 layouts.

Bytes station1006() {
  // Each add takes the width in bits first, then the value. Fields are placed in the order
  // written, so a changed width or order moves everything after it.
  return testenc::frame([](t_bitWriter& w) {
    w.add(12, 1006);
    w.add(12, 17);
    w.add(6, 0);                 // ITRF realisation year
    w.add(4, 0xC);               // GPS, GLONASS, no Galileo, reference station
    w.add(32, 3800639);          // X, 38 bits in 0.0001 m: upper 6 bits, then 32
    w.add(6, 0); w.add(32, 38006390);
    w.add(2, 0);
    w.add(6, 0); w.add(32, 8821943);
    w.add(2, 0);
    w.add(6, 0); w.add(32, 50500370);
    w.add(16, 12345);            // antenna height, 0.0001 m
  });
}
Bytes descriptor(int type, const std::string& s) {
  return testenc::frame([&](t_bitWriter& w) {
    w.add(12, type);
    w.add(12, 17);
    // The count has 8 bits, which limits a descriptor to 255 characters; those passed by main have
    // 20.
    w.add(8, int(s.size()));
    for (char c : s) w.add(8, c);
    w.add(8, 0);  // setup id
  });
}
Bytes system1013() {
  return testenc::frame([](t_bitWriter& w) {
    w.add(12, 1013);
    w.add(12, 17);
    w.add(16, 57545);  // MJD of 2016-06-06
    // Seconds of the day: 17 bits are needed to reach 86400.
    w.add(17, 30);
    // Number of announcements that follow, so it must match the entries written after the leap
    // seconds.
    w.add(5, 1);
    w.add(8, 17);
    // Announces message 1004 as synchronous, every 10 units of 0.1 s, which is the one-second
    // spacing of the observation epochs in main.
    w.add(12, 1004); w.add(1, 1); w.add(16, 10);
  });
}

Bytes observations(int type, uint32_t epochMs, int sync, bool glonass) {
  testenc::ObsMessage m;
  m.type = type;
  m.station = 17;
  m.epochTime = epochMs;
  m.sync = sync;
  // Satellite numbers are 2, 8, 14, 20, 26 for GPS and 1, 8, 15 for GLONASS, the latter on
  // channels -2, -1 and 0. The meaning of epochMs follows the system: milliseconds of the GPS week
  // or of the Moscow day.
  for (int k = 0; k < (glonass ? 3 : 5); ++k) {
    testenc::ObsSat s;
    s.id = glonass ? 1 + 7 * k : 2 + 6 * k;
    s.channel = glonass ? k - 2 : 0;
    s.l1Pseudorange = 1234567u + 777777u * unsigned(k);
    s.l1PhaseDiff = 3000 - 1500 * k;
    s.l1Lock = 100;
    s.ambiguity = 70 + k;
    s.l1Cnr = 180 - 8 * k;
    s.l2Code = k % 2;
    s.l2PseudorangeDiff = -200 + 90 * k;
    // -524288 is the lowest 20-bit signed value, which RTCM 3 reserves for an invalid phase
    // difference. Only the GPS list reaches k = 3, so satellite 20 carries it.
    s.l2PhaseDiff = k == 3 ? -524288 : 1200 * k;
    s.l2Lock = 90;
    s.l2Cnr = 160 - 5 * k;
    m.sats.push_back(s);
  }
  return testenc::encodeObservations(m);
}

// ---- Clocks-and-orbits stream lines.

std::string satLine(const char* prn, double x, double y, double z, double clk, double dt, double x2,
                    double y2, double z2) {
  char buf[512];
  // The first position belongs to the epoch and the second to dt seconds later; the other columns
  // are the same constants for every satellite.
  std::snprintf(buf, sizeof buf,
                "P%s %14.6f %14.6f %14.6f %14.8f %10.5f  0.1 0.2 0.3  0.5 1.0 %5.1f %14.6f %14.6f "
                "%14.6f\n",
                prn, x, y, z, clk, 0.00123, dt, x2, y2, z2);
  return buf;
}

// Epochs of the real SP3 file as stream epochs: precise positions at T and T + 15 min.
std::string sp3Stream(const fs::path& p, int epochs) {
  const std::vector<std::string> lines = readLines(p);
  std::vector<std::vector<std::string>> blocks;  // "*" line then P lines
  for (const std::string& l : lines) {
    // A line starting with "* " opens a block. Satellite lines are kept only once a block is open,
    // which drops the file header, and only for GPS and GLONASS.
    if (l.rfind("* ", 0) == 0) blocks.push_back({l});
    else if (!blocks.empty() && l.rfind("PG", 0) == 0) blocks.back().push_back(l);
    else if (!blocks.empty() && l.rfind("PR", 0) == 0) blocks.back().push_back(l);
  }
  std::string out;
  // An epoch takes its second position from the following block, so the last block serves only as
  // a successor: three epochs need four blocks.
  for (int e = 0; e + 1 < int(blocks.size()) && e < epochs; ++e) {
    int y, mo, d, h, mi;
    double s;
    std::sscanf(blocks[e][0].c_str(), "* %d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &s);
    char head[64];
    std::snprintf(head, sizeof head, "*  %4d %2d %2d %2d %2d %11.8f\n", y, mo, d, h, mi, s);
    out += head;
    // Index 0 is the epoch line; the limit keeps the seed small, with at most eight satellites per
    // epoch.
    for (size_t k = 1; k < blocks[e].size() && k < 9; ++k) {
      // %3c stores three characters without a terminator, so the zeroed fourth one ends the
      // string.
      char prn[4] = {0};
      double x, yy, z, c, x2 = 0, y2 = 0, z2 = 0, c2;
      std::sscanf(blocks[e][k].c_str(), "P%3c %lf %lf %lf %lf", prn, &x, &yy, &z, &c);
      // The satellite is looked up by name, as its place in the next block may differ. If it is
      // absent there, the second position stays at zero.
      for (size_t j = 1; j < blocks[e + 1].size(); ++j)
        if (blocks[e + 1][j].compare(1, 3, prn) == 0)
          std::sscanf(blocks[e + 1][j].c_str() + 4, "%lf %lf %lf %lf", &x2, &y2, &z2, &c2);
      out += satLine(prn, x, yy, z, c, 900.0, x2, y2, z2);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_seedgen <source dir> <shared dir>\n";
    return 2;
  }
  gOut = fs::path(argv[1]) / "fuzz" / "corpus";
  const fs::path real = fs::path(argv[2]) / "data" / "real";

  // Ephemeris records (real data 2016-06-06).
  const auto gps = convertNavFile(real / "brdc1580.16n", 'G', 8);
  const auto glo = convertNavFile(real / "brdc1580.16g", 'R', 4);
  // The fixed subscripts below go up to 30, so this check must stay ahead of them; it also stops
  // the run before any seed is written.
  if (gps.size() < 40 || glo.size() < 40) {
    std::cerr << "fuzz_seedgen: navigation files not found under " << real << "\n";
    return 1;
  }
  save("fuzz_ephemeris", "gps-G01", text(gps[0]));
  save("fuzz_ephemeris", "gps-G04-unhealthy", text(gps[3]));
  save("fuzz_ephemeris", "glo-R01", text(glo[0]));
  save("fuzz_ephemeris", "glo-R02", text(glo[1]));
  // Records of eight and four lines alternate, so the cutter has to change length each time and
  // the target compares ephemerides of different systems.
  save("fuzz_ephemeris", "mixed-stream", text(gps[1]) + text(glo[2]) + text(gps[30]) + text(glo[30]));
  // As servers send them today: a header, records of other systems, a broken record.
  const auto relabelled = [](QStringList rec, const QString& prn) {
    rec[0] = prn + rec[0].mid(3);
    return text(rec);
  };
  const std::string header =
      "     3.04           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\n"
      "                                                            END OF HEADER\n";
  // The foreign records keep a plausible length, eight lines for E11 and four for S20. A GPS
  // record cut after three lines is followed by a whole one, and R99 has a satellite number beyond
  // the GLONASS range.
  save("fuzz_ephemeris", "other-systems",
       header + relabelled(gps[2], "E11") + relabelled(glo[3], "S20") + text(gps[4].mid(0, 3)) + text(gps[5]) +
           relabelled(glo[4], "R99"));
  // Records that lack numbers or whose lines are led by tabs.
  const auto tabLed = [](QStringList rec) {
    // Starts at 1 because the epoch line must keep its satellite number in the first columns.
    for (int i = 1; i < rec.size(); ++i) rec[i][0] = '\t';
    return text(rec);
  };
  const std::string blankLines = (std::string(80, ' ') + "\n") + "\n" + (std::string(80, ' ') + "\n");
  // The GLONASS record lacks its last line, where the header text now follows. The lone epoch line
  // of gps[7] is followed by 3 + 3 + 1 lines without numbers, which complete the eight lines of a
  // GPS record with no orbit data in it.
  save("fuzz_ephemeris", "incomplete-and-tab-led",
       text(glo[5].mid(0, 3)) + header + tabLed(gps[6]) + text(gps[7].mid(0, 1)) + blankLines +
           blankLines + "\n" + text(gps[8]));

  // SSR frames from the encoder; first byte: records passed (0 both, 1 orbit/clock, 2 biases).
  const Bytes all = cat({ssrFrames(0), bias(0)});
  save("fuzz_ssr_decoder", "all-messages", cat({{0}, all}));
  save("fuzz_ssr_decoder", "two-epochs", cat({{0}, all, all}));
  // The bias message at the end meets a receiver that passes no bias record; the next seed does
  // the reverse with an orbit and clock message.
  save("fuzz_ssr_decoder", "orbit-clock-only", cat({{1}, ssrFrames(1060), ssrFrames(1066), bias(1059)}));
  save("fuzz_ssr_decoder", "bias-only", cat({{2}, bias(1059), bias(1065), ssrFrames(1058)}));
  for (int t : {1057, 1058, 1061, 1062, 1063, 1064, 1067, 1068})
    save("fuzz_ssr_decoder", "msg-" + std::to_string(t), cat({{0}, ssrFrames(t)}));
  save("fuzz_ssr_decoder", "payloads-all-messages", cat({{4}, chunks(all)}));
  // 6 is bit 2, payloads to be framed, plus mode 2, code biases only.
  save("fuzz_ssr_decoder", "payloads-bias-only", cat({{6}, chunks(cat({bias(1059), bias(1065)}))}));

  // Converter stream; first byte: options (see the target).
  const Bytes eph = cat({message<t_ephGPS>(gps[0]), message<t_ephGlo>(glo[0]),
                         message<t_ephGPS>(gps[5]), message<t_ephGlo>(glo[7])});
  // 2016-06-06 00:00:30 GPS: 86430000 ms of the GPS week; Moscow day ms = (3 h - 17 s + 30 s).
  const uint32_t gpsMs = 86430000u, gloMs = (3u * 3600u - 17u + 30u) * 1000u;
  // The first two pairs are complete epochs one second apart: GPS with the sync flag set, as more
  // follows, then GLONASS with it clear to end the epoch. The last three messages each stand
  // alone, and use the types 1002, 1001 and 1010.
  const Bytes obs = cat({observations(1004, gpsMs, 1, false), observations(1012, gloMs, 0, true),
                         observations(1004, gpsMs + 1000, 1, false),
                         observations(1012, gloMs + 1000, 0, true),
                         observations(1002, gpsMs + 2000, 0, false),
                         observations(1001, gpsMs + 3000, 0, false),
                         observations(1010, gloMs + 4000, 0, true)});
  const Bytes station = cat({station1006(), descriptor(1008, "LEIAR25.R3      LEIT"),
                             descriptor(1033, "TRM59800.00     NONE"), system1013()});
  save("fuzz_converter", "rinex2-known-week", cat({{0x02}, station, obs, eph}));
  save("fuzz_converter", "rinex3-known-week", cat({{0x03}, station, obs, eph}));
  save("fuzz_converter", "rinex3-unknown-week-some-kinds", cat({{0x05}, obs, eph}));
  // 0x23 sets bits 0, 1 and 5: RINEX 3, known time, blocks fed straight to the parser. The SSR
  // frames at the end add messages that carry no observations.
  save("fuzz_converter", "parser-direct", cat({{0x23}, station, obs, eph, all}));
  // Bits 3-4 are zero, which the target turns into a start count of -2; the observations are
  // repeated so that there are further epochs after the first ones.
  save("fuzz_converter", "start-skips", cat({{0x02}, obs, obs}));
  save("fuzz_converter", "payloads-rinex2", cat({{0x42}, chunks(cat({station, obs, eph}))}));
  save("fuzz_converter", "payloads-rinex3-parser", cat({{0x63}, chunks(cat({station, obs, eph}))}));

  // Clocks-and-orbits stream: the example epoch form around the example
  // ephemerides (2008-07-22), and real SP3 positions of 2016-06-06.
  std::string ex = "*  2008  7 22 12  0  0.00000000\n";
  ex += satLine("G32", -24696.089750, 6422.941604, -6602.103618, 308.79160594, 300.0, -24953.939551,
                6364.417517, -5679.848793);
  ex += satLine("R04", -17626.7827148, -17963.1489258, -4202.70556641, 47.6110726595, 60.0,
                -17753.163080, -18047.562820, -3148.250573);
  // Well-formed line with a position a few units from the origin, nowhere near an orbit.
  ex += "*  2008  7 22 12  0  1.00000000\n" + satLine("G05", 1, 2, 3, 4, 60, 5, 6, 7);
  save("fuzz_clkstream", "example-epochs", ex);
  save("fuzz_clkstream", "real-sp3-epochs", sp3Stream(real / "gbm19001.sp3", 3));
  // Covers a satellite line before any epoch, satellite lines with too few or no values, and an
  // epoch in month 13 with a satellite line under it.
  save("fuzz_clkstream", "junk-then-epoch",
       "hello\nPG01 1 2 3\n*  2008  7 22 12  0  0.0\nPG32 1 2\nPR04\n*  2008 13 22 12  0  0.0\nPG32 1 2 3\n");

  // Configuration files.
  std::string defaults = "[General]\n";
  // Built from the program's own table, so the seed follows when keys or defaults change and has
  // to be generated again.
  for (const auto& kv : wuxSettingsDefaults())
    defaults += kv.first.toStdString() + "=" + kv.second.toStdString() + "\n";
  save("fuzz_settings", "defaults.ini", defaults);
  // Mixes ordinary values with awkward ones: 1e308 is close to the largest double, the quotes keep
  // the decimal comma from splitting the value into a list, and the last path holds an arbitrary
  // variable name and an empty one.
  save("fuzz_settings", "custom.ini",
       "[General]\nrefSys_1=Custom\nrefSys_2=NAD83\nCoM_1=2\nfileAppend=2\nrnxIntr=15 min\n"
       "rnxSampl=30\nsp3Intr=1 hour\nsp3Sampl=900\ntrafo_dx=1.5\ntrafo_t0=1e308\n"
       "trafo_sc=\"0,40\"\nlogFile=${HOME}/wux.log\noutFile_3=/x/${NOPE}/y${}\n");
  save("fuzz_settings", "empty.ini", "");

  // Command lines, arguments separated by NUL.
  using namespace std::string_literals;
  // The s suffix keeps the whole literal; as a plain C string it would end at the first NUL,
  // leaving only -nw. Do not put a digit from 0 to 7 right after \0, as it would become part of
  // the escape. The last argument needs no NUL after it.
  save("fuzz_cmdline", "headless-conf", "-nw\0-conf\0/tmp/wux.ini"s);
  // An option that expects a file name is followed by another option.
  save("fuzz_cmdline", "conf-then-nw", "--conf\0-nw"s);
  save("fuzz_cmdline", "single-file", "my.ini"s);
  save("fuzz_cmdline", "toolkit-options", "-platform\0offscreen\0-conf\0a b.ini\0-style\0x"s);
  return 0;
}
