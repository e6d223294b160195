// A Clock RINEX or SP3 writer whose stream is left in a given notation before
// every write, as other output on it could leave it.
#ifndef WUX_TESTS_ENGINE_TEST_OUTF_SUPPORT_H
#define WUX_TESTS_ENGINE_TEST_OUTF_SUPPORT_H

#include <ios>
#include <utility>

#include <QString>

#include <newmat.h>

// notation 0 leaves the stream as the writer keeps it; fixed and scientific
// together print hexadecimal floating point.
template <class Writer>
class t_leftInNotation : public Writer {
 public:
  template <class... Args>
  explicit t_leftInNotation(std::ios::fmtflags notation, Args&&... args)
      : Writer(std::forward<Args>(args)...), _notation(notation) {}
  int write(int week, double sec, const QString& prn, const NEWMAT::ColumnVector& xx) override {
    if (_notation) this->_out.setf(_notation, std::ios::floatfield);
    return Writer::write(week, sec, prn, xx);
  }

 private:
  std::ios::fmtflags _notation;
};

// The notations the writers are tried in.
inline const std::ios::fmtflags kNotations[] = {std::ios::fmtflags(0), std::ios::scientific,
                                               std::ios::fixed | std::ios::scientific};

#endif
