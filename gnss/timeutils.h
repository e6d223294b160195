// Day numbers (Modified Julian Date), GPS weeks and leap seconds.
// None of the day-number routines applies leap seconds; they enter only
// through gnumleap and updatetime.
#ifndef WUX_GNSS_TIMEUTILS_H
#define WUX_GNSS_TIMEUTILS_H

// Leap-second table: rows {day, month, year, TAI-UTC in s}, each naming the
// last day before TAI-UTC took the row's value, in date order, ended by a row
// of zeros. GPS-UTC = TAI-UTC - 19.
extern const int leap[][4];

// Days per month, indexed by month number 1..12 (entry 0 is 0; February 28).
extern const int months[13];

// MJD of a calendar date; day may carry a fraction. Gregorian correction is
// always applied; month 13 of a year is January of the next.
double djul(int year, int month, double day);

// GPS week and seconds of week of an MJD (seconds in [0, 604800)).
void jdgp(double mjd, double& secOfWeek, int& week);

// MJD of a GPS week and seconds of week.
double gpjd(double secOfWeek, int week);

// Gregorian calendar date of an MJD; day carries the fraction of the day.
void jmt(double mjd, long& year, long& month, double& day);

// 1 when year is a leap year and month is 0 (the year) or 2 (February), else 0.
int longyear(int year, int month);

// GPS-UTC in whole seconds at the start of a calendar date (dates need not be
// valid: (y, 13, 1) counts a leap second at the end of December of y).
int gnumleap(int year, int month, int day);

// Moves the GPS time (week, secOfWeek) close to a GLONASS time of day to the
// GPS time that time of day denotes. gloTimeOfDay is Moscow time (UTC + 3 h)
// in ms. With noLeap set the result is UTC expressed as GPS week and seconds.
void updatetime(int* week, int* secOfWeek, int gloTimeOfDay, int noLeap);

#endif
