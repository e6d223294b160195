// GPS week conversions of calendar date-times, orbit frame rotation and a
// Runge-Kutta step. No leap seconds are applied: a UTC date-time gives UTC
// expressed as GPS week and seconds.
#ifndef WUX_GNSS_WUXUTILS_H
#define WUX_GNSS_WUXUTILS_H

#include <QDateTime>

#include <newmat.h>

// GPS week and seconds of week of a calendar date and time of day.
void GPSweekFromYMDhms(int year, int month, int day, int hour, int min, double sec,
                       int& GPSWeek, double& GPSWeeks);

// UTC date-time (millisecond resolution, truncated) of a GPS week and seconds
// of week; seconds from 0 up to 604800.
QDateTime dateAndTimeFromGPSweek(int GPSWeek, double GPSWeeks);

// GPS week and seconds of week of a date-time, taken as it is (no time-zone
// conversion).
void GPSweekFromDateAndTime(const QDateTime& dateTime, int& GPSWeek, double& GPSWeeks);

// Whole MJD and fraction of day of a date-time, taken as it is.
void mjdFromDateAndTime(const QDateTime& dateTime, int& mjd, double& dayfrac);

// GPS week and seconds of week of the current UTC time.
void currentGPSWeeks(int& week, double& sec);

// Expresses xyz in the radial, along-track and cross-track axes of the orbit
// with position rr and velocity vv; rsw is resized to 3. The along-track axis
// follows the velocity; radial = along x cross.
void XYZ_to_RSW(const NEWMAT::ColumnVector& rr, const NEWMAT::ColumnVector& vv,
                const NEWMAT::ColumnVector& xyz, NEWMAT::ColumnVector& rsw);

// One classical fourth-order Runge-Kutta step of y' = der(x, y) from (xi, yi)
// with step dx; returns the state at xi + dx.
NEWMAT::ColumnVector rungeKutta4(double xi, const NEWMAT::ColumnVector& yi, double dx,
                                 NEWMAT::ColumnVector (*der)(double x,
                                                             const NEWMAT::ColumnVector& y));

#endif
