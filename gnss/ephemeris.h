// Broadcast ephemerides of one satellite: the abstract t_eph handled by the
// engine, and the GPS and GLONASS models with their RINEX 3 navigation record
// readers, orbit and clock computation, issue of data and RTCM 3 encoders
// (1019 for GPS, 1020 for GLONASS).
#ifndef WUX_GNSS_EPHEMERIS_H
#define WUX_GNSS_EPHEMERIS_H

#include <QString>
#include <QStringList>

#include <array>

#include <newmat.h>

// One field of an RTCM 3 ephemeris message, in message order.
struct t_ephMsgField {
  enum t_coding {
    unsignedBits,    // 0 .. 2^bits - 1
    twosComplement,  // -2^(bits-1) .. 2^(bits-1) - 1
    signMagnitude,   // 1 sign bit + magnitude: |value| <= 2^(bits-1) - 1
  };
  const char* name;
  int bits;  // width, a sign-magnitude field's sign bit included
  t_coding coding;
  bool signMag() const { return coding == signMagnitude; }
};

// Layouts of messages 1019 (GPS, 488 bits) and 1020 (GLONASS, 360 bits).
constexpr size_t kRtcm1019Fields = 31;
constexpr size_t kRtcm1020Fields = 39;
extern const std::array<t_ephMsgField, kRtcm1019Fields> rtcm1019Layout;
extern const std::array<t_ephMsgField, kRtcm1020Fields> rtcm1020Layout;

class t_eph {
 public:
  virtual ~t_eph();

  // Earth-fixed position (m) in xc(1..3), clock correction (s) in xc(4) and
  // velocity (m/s) in vv(1..3) at GPS week and seconds of week.
  virtual void position(int GPSweek, double GPSweeks, NEWMAT::ColumnVector& xc,
                        NEWMAT::ColumnVector& vv) const = 0;
  // Fills the ephemeris from the text lines of one navigation record. Never
  // fails: missing or unreadable values read as 0 (see complete()).
  virtual void read(const QStringList& lines) = 0;
  // Issue of data the corrections of this ephemeris refer to.
  virtual int IOD() const = 0;
  // Writes one framed RTCM 3 message from buffer[0]; returns its length in
  // bytes. The buffer must hold the whole frame (67 bytes for 1019, 51 for
  // 1020); the ephemeris is not changed.
  virtual int RTCM3(unsigned char* buffer) const = 0;
  // True when every field value of that message fits its field; RTCM3 would
  // send the low bits of one that does not (a wrong ephemeris with a valid CRC).
  virtual bool RTCM3Fits() const = 0;

  QString prn() const { return _prn; }
  int gpsWeek() const { return _gpsWeek; }
  double gpsSeconds() const { return _gpsSeconds; }
  // True when this ephemeris has the later epoch (week first, then seconds).
  bool isNewerThan(const t_eph* eph) const;
  // True when read() found every number the record's lines must hold, each
  // readable as a number; an ephemeris with zeros in their place is garbage.
  bool complete() const { return _complete; }

 protected:
  QString _prn;              // satellite id: "G05", "R12"
  int _gpsWeek = 0;          // GPS week of the record's epoch (not modulo 1024)
  double _gpsSeconds = 0.0;  // s, GPS seconds of week of the record's epoch
  bool _complete = false;    // set by read()
};

class t_ephGPS : public t_eph {
 public:
  t_ephGPS() = default;
  ~t_ephGPS() override = default;

  void position(int GPSweek, double GPSweeks, NEWMAT::ColumnVector& xc,
                NEWMAT::ColumnVector& vv) const override;
  void read(const QStringList& lines) override;
  int IOD() const override;
  int RTCM3(unsigned char* buffer) const override;  // message 1019, 67 bytes
  bool RTCM3Fits() const override;

 protected:
  double _tot = 0.0;             // s of week, transmission time of message
  double _toc = 0.0;             // s of week, clock reference time (= _gpsSeconds)
  double _toe = 0.0;             // s of week, time of ephemeris
  double _iode = 0.0;            // issue of data, ephemeris
  double _iodc = 0.0;            // issue of data, clock
  double _clockBias = 0.0;       // s, af0
  double _clockDrift = 0.0;      // s/s, af1
  double _clockDriftRate = 0.0;  // s/s^2, af2
  double _crs = 0.0;             // m
  double _deltaN = 0.0;          // rad/s
  double _m0 = 0.0;              // rad
  double _cuc = 0.0;             // rad
  double _e = 0.0;               // eccentricity
  double _cus = 0.0;             // rad
  double _sqrtA = 0.0;           // m^0.5
  double _cic = 0.0;             // rad
  double _omega0 = 0.0;          // rad
  double _cis = 0.0;             // rad
  double _i0 = 0.0;              // rad
  double _crc = 0.0;             // m
  double _omega = 0.0;           // rad
  double _omegaDot = 0.0;        // rad/s
  double _idot = 0.0;            // rad/s
  double _tgd = 0.0;             // s
  double _health = 0.0;          // SV health
  double _ura = 0.0;             // m, user range accuracy
  double _l2pFlag = 0.0;         // L2 P data flag
  double _l2Codes = 0.0;         // codes on L2 channel

 private:
  // Field values of message 1019, rounded but not yet cut to their widths.
  std::array<double, kRtcm1019Fields> messageValues() const;
};

class t_ephGlo : public t_eph {
 public:
  t_ephGlo();
  ~t_ephGlo() override = default;

  // Integrates the stored state from its time to the requested one (the
  // state is kept for the next call), or from the record's epoch when that is
  // nearer, so calls on one object must not overlap. Shorter vectors are
  // grown to 4 and 3 elements.
  void position(int GPSweek, double GPSweeks, NEWMAT::ColumnVector& xc,
                NEWMAT::ColumnVector& vv) const override;
  void read(const QStringList& lines) override;
  int IOD() const override;  // tb: quarter hour of the Moscow day, 0..95
  int RTCM3(unsigned char* buffer) const override;  // message 1020, 51 bytes
  bool RTCM3Fits() const override;

  // Time derivative of the Earth-fixed state (x, y, z, vx, vy, vz) in m and
  // m/s: central gravity, J2 and the rotating frame; tt is not used.
  static NEWMAT::ColumnVector glo_deriv(double tt, const NEWMAT::ColumnVector& xv);
  // The same force model on a fixed-size state (the integration's own form).
  using t_state = std::array<double, 6>;
  static t_state glo_deriv(double tt, const t_state& xv);

 protected:
  // Integration state, advanced by the const position(): mutable on purpose.
  mutable double _stateTime = 0.0;     // s from the start of week _gpsWeek
  mutable NEWMAT::ColumnVector _state; // m, m/s: x, y, z, vx, vy, vz
  double _leapSeconds = 0.0;           // s, GPS-UTC at the record's UTC date
  double _age = 0.0;                   // days, age of operation information E
  double _tau = 0.0;                   // s, TauN (record's -TauN negated)
  double _gamma = 0.0;                 // relative frequency bias GammaN
  double _xPos = 0.0;                  // km
  double _xVel = 0.0;                  // km/s
  double _xAcc = 0.0;                  // km/s^2
  double _yPos = 0.0;                  // km
  double _yVel = 0.0;                  // km/s
  double _yAcc = 0.0;                  // km/s^2
  double _zPos = 0.0;                  // km
  double _zVel = 0.0;                  // km/s
  double _zAcc = 0.0;                  // km/s^2
  double _health = 0.0;                // 0 = healthy
  double _frequencyNumber = 0.0;       // frequency channel, -7..+13
  double _frameTime = 0.0;             // s, message frame time tk (UTC)

 private:
  // Quarter hour of the Moscow day (UTC + 3 h) of the record's UTC epoch, 0..95:
  // the tb of message 1020 and the issue of data that the corrections refer to.
  int tb() const;
  // Integration state back to the record's epoch, position and velocity (m, m/s).
  void restartFromRecord() const;
  double tbValue() const;  // tb before it is cut to its width
  // Field values of message 1020, rounded but not yet cut to their widths.
  std::array<double, kRtcm1020Fields> messageValues() const;
  int _iod = 0;  // IOD() of the epoch, fixed by read()
};

#endif
