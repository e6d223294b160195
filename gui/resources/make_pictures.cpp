// Build and run (from the source tree): g++ -std=c++17 -fPIC gui/resources/make_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_pictures && /tmp/make_pictures gui/resources
//
// Draws the two built-in pictures, wuxflowchart.png (720 x 540) and ntrip-logo.png (64 x 64),
// into the folder given as the only argument. Not part of the build: its output is committed.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QtMath>

#include <cstdio>
#include <vector>

namespace {

// The chart is laid out in absolute pixels against this canvas, and only the two heading lines use
// the width. The right column ends at 545 + 160 = 705 and the legend at 430 + 96 = 526, so a
// smaller canvas would cut them off.
const int kChartWidth = 720;  // px
const int kChartHeight = 540;
// The logo's disc and centre are literals (62 and 32) that fit this size, so all of them must
// change together.
const int kLogoSize = 64;
const double kDotRadius = 4.5;   // socket end mark, px
const double kArrowLength = 10;  // px
const double kArrowHalfWidth = 4.5;

const QColor kInk(40, 40, 48);
const QColor kLine(70, 70, 80);
const QColor kNetwork(214, 233, 248);   // stations, users
const QColor kCaster(252, 228, 160);    // caster and proxy
const QColor kAnalysis(212, 238, 206);  // stream client, engine
const QColor kEncoder(250, 196, 150);   // this program
const QColor kFile(255, 255, 255);

// The size is in pixels, not points, so text keeps its proportion to the fixed boxes whatever the
// resolution of the paint device. Where the family is not installed, Qt substitutes another, and
// line breaks may then move.
QFont chartFont(int pixelSize, bool bold = false) {
  QFont f("DejaVu Sans");
  f.setPixelSize(pixelSize);
  f.setBold(bold);
  return f;
}

// A box with a title line and an optional smaller second line.
void drawBox(QPainter& p, const QRectF& r, const QColor& fill, const QString& title,
             const QString& detail = QString(), bool strong = false) {
  p.setPen(QPen(strong ? QColor(170, 80, 20) : kLine, strong ? 2.5 : 1.5));
  p.setBrush(fill);
  p.drawRoundedRect(r, 8, 8);
  p.setPen(kInk);
  // Without a detail the title has the whole box and may wrap; with one it must fit on a single
  // line.
  if (detail.isEmpty()) {
    p.setFont(chartFont(13, true));
    p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, title);
    return;
  }
  // The title is centred in the upper part and the detail hangs from the middle. For a box 64 high
  // at y = 205, the title area is 211 to 239 and the detail starts at 237; the small overlap is
  // harmless because the title sits in the centre of its area.
  const QRectF top(r.left(), r.top() + 6, r.width(), r.height() / 2 - 4);
  const QRectF bottom(r.left() + 4, r.center().y(), r.width() - 8, r.height() / 2 - 4);
  p.setFont(chartFont(13, true));
  p.drawText(top, Qt::AlignHCenter | Qt::AlignVCenter, title);
  p.setFont(chartFont(11));
  p.drawText(bottom, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, detail);
}

// A document with a folded corner.
void drawFile(QPainter& p, const QRectF& r, const QString& text) {
  const double fold = 12;
  QPolygonF page;
  // Five corners, clockwise from the top left, with the top right one cut off where the fold goes.
  page << r.topLeft() << QPointF(r.right() - fold, r.top()) << QPointF(r.right(), r.top() + fold)
       << r.bottomRight() << r.bottomLeft();
  p.setPen(QPen(kLine, 1.5));
  p.setBrush(kFile);
  p.drawPolygon(page);
  QPolygonF corner;
  corner << QPointF(r.right() - fold, r.top()) << QPointF(r.right() - fold, r.top() + fold)
         << QPointF(r.right(), r.top() + fold);
  p.setBrush(QColor(225, 225, 230));
  p.drawPolygon(corner);
  p.setPen(kInk);
  p.setFont(chartFont(11));
  p.drawText(r.adjusted(4, 4, -4, -2), Qt::AlignCenter | Qt::TextWordWrap, text);
}

void drawArrowHead(QPainter& p, const QPointF& from, const QPointF& tip) {
  const double angle = qAtan2(tip.y() - from.y(), tip.x() - from.x());
  const QPointF back(tip.x() - kArrowLength * qCos(angle), tip.y() - kArrowLength * qSin(angle));
  const QPointF side(-kArrowHalfWidth * qSin(angle), kArrowHalfWidth * qCos(angle));
  QPolygonF head;
  head << tip << back + side << back - side;
  p.setPen(Qt::NoPen);
  p.setBrush(kLine);
  p.drawPolygon(head);
}

// Mark at the end of a link: a filled dot for the listening side, a white one for the connecting
// side, or nothing where no socket is involved.
enum class t_end { none, server, client };

void drawEnd(QPainter& p, const QPointF& at, t_end end) {
  if (end == t_end::none) return;
  p.setPen(QPen(kLine, 1.5));
  // White rather than no brush, so that the line under the mark is hidden.
  p.setBrush(end == t_end::server ? kLine : QColor(Qt::white));
  p.drawEllipse(at, kDotRadius, kDotRadius);
}

// A polyline from its first to its last point, arrow at the last; socket ends marked on the
// box edges. The arrow stops short of a mark so that both stay visible.
void drawLink(QPainter& p, std::vector<QPointF> pts, t_end fromEnd, t_end toEnd,
              bool dashed = false) {
  // Needs at least two points, and the last two must differ because their distance is a divisor
  // below. Only the last segment sets the direction of the arrow.
  const QPointF last = pts.back();
  const QPointF prev = pts[pts.size() - 2];
  const double len = qSqrt(qPow(last.x() - prev.x(), 2) + qPow(last.y() - prev.y(), 2));
  const double shorten = toEnd == t_end::none ? 0 : kDotRadius + 1;
  // Moves the end back along the last segment. From x = 175 to 280 with a mark, the length is 105
  // and the shortening 5.5, which puts the tip at 274.5.
  const QPointF tip(last.x() - (last.x() - prev.x()) * shorten / len,
                    last.y() - (last.y() - prev.y()) * shorten / len);
  // The points were passed by value, so the caller's list stays as it was; last is a copy and
  // still holds the true box edge for the mark.
  pts.back() = tip;
  QPen pen(kLine, 1.6);
  if (dashed) pen.setStyle(Qt::DashLine);
  p.setPen(pen);
  // With a brush left over from an earlier helper, the bent path would be filled like a closed
  // shape.
  p.setBrush(Qt::NoBrush);
  QPainterPath path(pts.front());
  for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
  p.drawPath(path);
  drawArrowHead(p, prev, tip);
  // Marks come after the line because they have to cover its start.
  drawEnd(p, pts.front(), fromEnd);
  drawEnd(p, last, toEnd);
}

// Sets its own pen and font, since each helper leaves the painter in whatever state it used last.
void drawLabel(QPainter& p, const QRectF& r, const QString& text, int flags = Qt::AlignCenter) {
  p.setPen(kInk);
  p.setFont(chartFont(11));
  p.drawText(r, flags | Qt::TextWordWrap, text);
}

// Boxes are drawn first, then links and labels whose coordinates are mostly derived from the box
// rectangles, so moving a box takes its links along. The run at busY and the legend are placed by
// hand and need checking after such a move.
QImage flowChart() {
  QImage img(kChartWidth, kChartHeight, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels until it is filled.
  img.fill(QColor(250, 250, 247));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  p.setPen(kInk);
  p.setFont(chartFont(18, true));
  p.drawText(QRectF(0, 10, kChartWidth, 26), Qt::AlignCenter,
             "Real-time Clock & Orbit Corrections Flow Chart");
  p.setFont(chartFont(13));
  p.drawText(QRectF(0, 38, kChartWidth, 20), Qt::AlignCenter, "Talvimora (WUX) Version 1.2");

  // Three columns of boxes.
  const double colA = 15, colB = 280, colC = 545, boxW = 160;
  // Columns are 105 px apart (175 to 280 and 440 to 545), which is the room for the labels between
  // them.
  const QRectF stations(colA, 78, boxW, 58);
  const QRectF caster(colB, 78, boxW, 58);
  const QRectF users(colC, 78, boxW, 58);
  const QRectF client(colA, 205, boxW, 64);
  const QRectF engine(colB, 205, boxW, 64);
  const QRectF proxy(colC, 205, boxW, 64);
  const QRectF ultra(colB + 20, 305, boxW - 40, 48);
  const QRectF wux(colC, 330, boxW, 70);
  const QRectF clkFile(colC, 455, 75, 52);
  // Two files of 75 px with a gap of 10 px make up the 160 px width of the encoder box above.
  const QRectF sp3File(colC + 85, 455, 75, 52);

  drawBox(p, stations, kNetwork, "Reference Stations", "GNSS receivers");
  drawBox(p, caster, kCaster, "NTRIP Caster", "streams in and out");
  drawBox(p, users, kNetwork, "Users", "real-time positioning");
  drawBox(p, client, kAnalysis, "GNSS Stream Client", "with decoder");
  drawBox(p, engine, kAnalysis, "Real-time Engine", "precise orbits & clocks");
  drawBox(p, proxy, kCaster, "Proxy", "optional, SOCKS5");
  drawFile(p, ultra, "Ultra-rapid orbit\n& clock files");
  drawBox(p, wux, kEncoder, "WUX Encoder", "RTCM 3 SSR corrections", true);
  drawFile(p, clkFile, "Clock RINEX files");
  drawFile(p, sp3File, "SP3 orbit files");

  // The three top boxes share one y and height, so this centre serves both links in the row.
  const double rowY = caster.center().y();
  // It lies between the first row's bottom at 136 and the second row's top at 205. Two links share
  // this height without touching: one stays left of x = 310, the other right of x = 410.
  const double busY = 172;  // horizontal run between the first two rows

  // Observations up to the caster, corrections down to the users.
  drawLink(p, {{stations.right(), rowY}, {caster.left(), rowY}}, t_end::client, t_end::server);
  drawLabel(p, QRectF(stations.right(), rowY - 22, caster.left() - stations.right(), 18),
            "Observations");
  drawLink(p, {{caster.right(), rowY}, {users.left(), rowY}}, t_end::server, t_end::client);
  drawLabel(p, QRectF(caster.right(), rowY - 22, users.left() - caster.right(), 18),
            "Corrections");

  // Caster to the stream client.
  const double downX = caster.left() + 30;
  // Arrow and end marks are independent: the arrow follows the data, while the marks tell who
  // listens and who connects. Here data leaves the caster, yet the caster is the listening side.
  drawLink(p,
           {{downX, caster.bottom()}, {downX, busY}, {client.center().x(), busY},
            {client.center().x(), client.top()}},
           t_end::server, t_end::client);
  drawLabel(p, QRectF(client.center().x() + 6, busY - 20, downX - client.center().x() - 12, 18),
            "Observations & ephemerides");

  // Proxy up to the caster.
  const double upX = caster.right() - 30;
  drawLink(p,
           {{proxy.center().x(), proxy.top()}, {proxy.center().x(), busY}, {upX, busY},
            {upX, caster.bottom()}},
           t_end::client, t_end::server);
  drawLabel(p, QRectF(upX + 6, busY - 20, proxy.center().x() - upX - 12, 18),
            "Ephemerides & corrections");

  // Synchronised observations into the engine.
  const double syncY = engine.top() + 22;
  drawLink(p, {{client.right(), syncY}, {engine.left(), syncY}}, t_end::server, t_end::client);
  // The area is 32 px high, for two lines of text, and ends 4 px above the link.
  drawLabel(p, QRectF(client.right(), syncY - 36, engine.left() - client.right(), 32),
            "Synchronized observations");

  // Ultra-rapid files into the engine.
  drawLink(p, {{ultra.center().x(), ultra.top()}, {ultra.center().x(), engine.bottom()}},
           t_end::none, t_end::none, true);

  // Clocks and orbits from the engine to this program.
  const double coX = (engine.right() + wux.left()) / 2;
  // The vertical run is midway between the columns, at (440 + 545) / 2 = 492.5.
  const double coY = wux.top() + 20;
  drawLink(p, {{engine.right(), engine.center().y() + 12}, {coX, engine.center().y() + 12},
               {coX, coY}, {wux.left(), coY}},
           t_end::client, t_end::server);
  // Right aligned against that run: the area ends at 486.5, 6 px short of the line.
  drawLabel(p, QRectF(ultra.right() + 4, ultra.top() - 26, coX - ultra.right() - 10, 48),
            "Clocks &\norbits\n(SP3 form)", Qt::AlignRight | Qt::AlignVCenter);

  // RINEX navigation records from the stream client to this program.
  const double ephY = wux.bottom() - 14;
  // At y = 386 the horizontal run passes below the orbit and clock file box (bottom 353) and above
  // the legend (top 430).
  drawLink(p, {{client.center().x(), client.bottom()}, {client.center().x(), ephY}, {wux.left(), ephY}},
           t_end::server, t_end::client);
  drawLabel(p, QRectF(client.center().x() + 8, ephY - 20, 240, 18), "RINEX navigation ephemerides",
            Qt::AlignLeft | Qt::AlignVCenter);

  // Upload through the proxy.
  drawLink(p, {{proxy.center().x(), wux.top()}, {proxy.center().x(), proxy.bottom()}}, t_end::client,
           t_end::server);
  drawLabel(p, QRectF(proxy.center().x() + 8, proxy.bottom() + 8, 70, 46), "NTRIP upload",
            Qt::AlignLeft | Qt::AlignVCenter);

  // Output files.
  drawLink(p, {{clkFile.center().x(), wux.bottom()}, {clkFile.center().x(), clkFile.top()}},
           t_end::none, t_end::none, true);
  drawLink(p, {{sp3File.center().x(), wux.bottom()}, {sp3File.center().x(), sp3File.top()}},
           t_end::none, t_end::none, true);

  // Legend.
  const QRectF legend(colA, 430, 330, 96);
  p.setPen(QPen(kLine, 1));
  p.setBrush(Qt::white);
  p.drawRect(legend);
  p.setPen(kInk);
  p.setFont(chartFont(12, true));
  p.drawText(QRectF(legend.left() + 10, legend.top() + 4, 200, 18), Qt::AlignLeft, "Legend");
  const double lx = legend.left() + 18;
  // Rows are 22 px apart, and each label area starts 9 px above its mark's centre, so that its 18
  // px height is centred on the mark. Using drawEnd keeps the legend equal to the marks in the
  // chart.
  drawEnd(p, QPointF(lx, legend.top() + 32), t_end::server);
  drawLabel(p, QRectF(lx + 14, legend.top() + 23, 300, 18), "Server: listening on a port",
            Qt::AlignLeft | Qt::AlignVCenter);
  drawEnd(p, QPointF(lx, legend.top() + 54), t_end::client);
  drawLabel(p, QRectF(lx + 14, legend.top() + 45, 300, 18),
            "Client: talking to the server's host & port", Qt::AlignLeft | Qt::AlignVCenter);
  // Repeats the dashed pen of drawLink; change both together.
  QPen dash(kLine, 1.6);
  dash.setStyle(Qt::DashLine);
  p.setPen(dash);
  p.drawLine(QPointF(lx - 8, legend.top() + 76), QPointF(lx + 8, legend.top() + 76));
  drawLabel(p, QRectF(lx + 14, legend.top() + 67, 300, 18), "Files read or written",
            Qt::AlignLeft | Qt::AlignVCenter);
  return img;
}

// A satellite with two solar panels and a dish on a dark blue disc.
QImage logo() {
  QImage img(kLogoSize, kLogoSize, QImage::Format_ARGB32);
  // Leaves the corners outside the disc see-through.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  p.setPen(Qt::NoPen);
  p.setBrush(QColor(24, 52, 104));
  p.drawEllipse(QRectF(1, 1, 62, 62));

  // The origin must move to the disc centre before the turn, otherwise the satellite would swing
  // around the image corner. Later coordinates are relative to that centre, and the negative angle
  // turns counterclockwise.
  p.translate(32, 32);
  p.rotate(-35);

  // Solar panels with cell lines, on a boom through the body.
  p.setPen(QPen(QColor(200, 200, 210), 1.5));
  // Drawn first, so that panels and body cover it and only the stretches from 6 to 11 on either
  // side remain visible.
  p.drawLine(QPointF(-25, 0), QPointF(25, 0));
  const QColor panel(70, 130, 220);
  for (int side = -1; side <= 1; side += 2) {
    // The panels mirror each other, at -27 to -11 and 11 to 27. Their outer corners are about 27.7
    // from the centre, inside the disc's radius of 31.
    const QRectF r(side < 0 ? -27 : 11, -6, 16, 12);
    p.setPen(QPen(QColor(220, 230, 245), 1));
    p.setBrush(panel);
    p.drawRect(r);
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
  }

  // Body.
  p.setPen(QPen(QColor(120, 90, 20), 1));
  p.setBrush(QColor(240, 196, 70));
  p.drawRect(QRectF(-6, -7, 12, 14));

  // Dish and feed, pointing down to the Earth.
  p.setPen(QPen(QColor(235, 235, 240), 1.5));
  p.setBrush(QColor(235, 235, 240));
  QPainterPath dish;
  dish.moveTo(-6, 11);
  // The curve only reaches halfway to its control point, so the dish is deepest at y = 14.
  dish.quadTo(0, 17, 6, 11);
  dish.closeSubpath();
  p.drawPath(dish);
  p.drawLine(QPointF(0, 7), QPointF(0, 12));

  // Signal arcs.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
  // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. From -150
  // over 120 degrees the arc runs to -30 through the lowest point, so it opens below the dish.
  p.drawArc(QRectF(-8, 10, 16, 12), -150 * 16, 120 * 16);
  p.drawArc(QRectF(-12, 10, 24, 18), -145 * 16, 110 * 16);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 1;
  }
  // Has to be set before the application object, which picks its platform plugin on construction;
  // this one needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Drawing text needs a living application object, as the font system depends on it.
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // The folder must exist, since save does not create it. If the chart fails, the logo is not
  // attempted; if only the logo fails, the chart is already written although the exit code is 1.
  const bool ok = flowChart().save(out.filePath("wuxflowchart.png")) &&
                  logo().save(out.filePath("ntrip-logo.png"));
  if (!ok) std::fprintf(stderr, "cannot write the pictures\n");
  return ok ? 0 : 1;
}
