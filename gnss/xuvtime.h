// One point of GPS time held as a Modified Julian Date and seconds of that
// day. No leap seconds are applied anywhere in the class.
#ifndef WUX_GNSS_XUVTIME_H
#define WUX_GNSS_XUVTIME_H

#include <string>

class xuvTime {
 public:
  xuvTime();
  xuvTime(int gpsw, double gpssec);

  void reset();
  xuvTime& set(int gpsw, double gpssec);
  xuvTime& set(int year, int month, int day, int hour, int min, double sec);
  xuvTime& set(int year, int month, int day, double daysec);
  xuvTime& setmjd(double daysec, int mjd);

  unsigned int mjd() const { return _mjd; }
  double daysec() const { return _daysec; }
  int gpsw() const;
  double gpssec() const;

  double operator-(const xuvTime& other) const;  // s from other to this
  xuvTime operator+(double sec) const;
  xuvTime operator-(double sec) const;
  bool operator!=(const xuvTime& other) const;

  void civil_time(unsigned int& hour, unsigned int& min, double& sec) const;
  // Time of day "hh:mm:ss.sss" with numdec decimals; sep '\0' means none.
  std::string timestr(unsigned int numdec, char sep) const;

 private:
  void normalise();

  unsigned int _mjd;  // d, GPS week 0 starts at 44244
  double _daysec;     // s of the day, 0 <= _daysec < 86400
};

#endif
