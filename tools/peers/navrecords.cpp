/*
 * Builds fixed navigation records as lists of text lines, so that tests can send, cut or alter
 * them line by line. Both record functions pass their heads and numbers through navLine, which
 * keeps the column layout; the caller chooses only the line end and the satellite.
 */
#include "tools/peers/navrecords.h"

namespace peers {

namespace {

// One record line: head (23 characters on line 1, 4 blanks after it) and numbers
// right-aligned in fields of 19, as in RINEX 3 navigation files.
QByteArray navLine(const QByteArray& head, const QList<QByteArray>& numbers, const QByteArray& eol) {
  // Either head fills the line to 80 characters: 23 + 3 * 19 on the first line, 4 + 4 * 19 on the
  // others.
  QByteArray line = head;
  for (const QByteArray& n : numbers) {
    // Pads but never shortens: a 17-character number gets two blanks, while one longer than 19
    // would shift all later fields.
    line += n.rightJustified(19, ' ');
  }
  return line + eol;
}

}  // namespace

// Only the satellite name changes with prn; time and orbit values stay the same. A name of other
// than 3 characters would shift the columns of the first line.
QList<QByteArray> gpsRecordLines(const QByteArray& eol, const QByteArray& prn) {
  const QByteArray pad = "    ";
  return {
      navLine(prn + " 2008 07 22 12 00 00",
              {"3.08818183839e-04", "2.72848410532e-12", "0.00000000000e+00"}, eol),
      navLine(pad, {"1.10000000000e+01", "-4.00312500000e+01", "4.63269297026e-09", "9.74027926504e-01"}, eol),
      navLine(pad, {"-2.19419598579e-06", "1.39143558918e-02", "8.25151801109e-06", "5.15381674576e+03"}, eol),
      navLine(pad, {"2.16000000000e+05", "-8.56816768646e-08", "-3.26801342873e-02", "-2.94297933578e-07"}, eol),
      navLine(pad, {"9.68688494953e-01", "2.30468750000e+02", "-1.30607654294e+00", "-8.26105839196e-09"}, eol),
      navLine(pad, {"-3.62872257943e-10", "1.00000000000e+00", "1.48900000000e+03", "0.00000000000e+00"}, eol),
      navLine(pad, {"2.00000000000e+00", "0.00000000000e+00", "-2.79396772385e-09", "1.10000000000e+01"}, eol),
      // transmission time and fit interval, then the two spare fields
      navLine(pad, {"0.00000000000e+00", "0.00000000000e+00", "0.00000000000e+00", "0.00000000000e+00"}, eol),
  };
}

// Shorter than the GPS record: a reader has to tell from the first letter of prn that 4 lines
// follow here, not 8.
QList<QByteArray> gloRecordLines(const QByteArray& eol, const QByteArray& prn) {
  const QByteArray pad = "    ";
  return {
      navLine(prn + " 2008 07 22 08 15 14",
              {"4.76110726595e-05", "0.00000000000e+00", "2.88600000000e+04"}, eol),
      navLine(pad, {"-1.76267827148e+04", "-4.64202880859e-01", "1.86264514923e-09", "0.00000000000e+00"}, eol),
      navLine(pad, {"-1.79631489258e+04", "-3.41343879700e-01", "-2.79396772385e-09", "6.00000000000e+00"}, eol),
      navLine(pad, {"-4.20270556641e+03", "3.50097942352e+00", "0.00000000000e+00", "0.00000000000e+00"}, eol),
  };
}

}  // namespace peers
