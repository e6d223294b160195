// Engine object: construction, threads, socket hand-over and the log.
#include "engine/wux.h"

#include <QTcpServer>

void RTCM3Error(const char*) {}

t_wux::t_wux(QObject* parent) : QThread(parent) {}
t_wux::~t_wux() { stop(); }
void t_wux::stop() {
  _stopRequested = true;
  if (isRunning()) wait();
}
quint16 t_wux::clkServerPort() const { return _clkServer ? _clkServer->serverPort() : 0; }
void t_wux::run() {}
void t_wux::processBatch(const t_epochBatch&) {}
void t_wux::slotNewEph(t_eph* ep, int) { delete ep; }
void t_wux::slotNewConnection() {}
void t_wux::slotMessage(const QByteArray msg) { emit newMessage(msg); }
void t_wux::slotError(const QByteArray msg) { emit error(msg); }
void t_wux::slotMoveSocket(QThread*) {}
