/*
 * Writes a session's traffic to a text file, one line per record. Starting a log opens a sink,
 * hands it to the session and files it in a global map under a cookie; stopping looks the cookie
 * up, writes a last line and closes the file. The session and the map share ownership of the sink,
 * so it can outlive its map entry and then ignores further records.
 */
#include "platform/io/traffic_log.h"

#include "platform/io/io_error.h"
#include "platform/io/session.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <map>
#include <mutex>

namespace norvik::io {

namespace {

constexpr size_t kShown = 256;

class FileSink final : public TrafficSink {
 public:
  explicit FileSink(const QString &path) : file_(path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
      fail(QStringLiteral("Cannot write the traffic log %1: %2").arg(path, file_.errorString()));
  }
  // Ends the log: later records are dropped (the session may still hold this sink).
  void close() {
    std::lock_guard lock(mutex_);
    file_.close();
  }
  void record(Direction d, std::span<const uint8_t> bytes, const QString &note) override {
    std::lock_guard lock(mutex_);
    // A session may still call in after close(); such records end here without an error.
    if (!file_.isOpen()) return;
    QByteArray line = QDateTime::currentDateTime()
                          .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz "))
                          .toLatin1();
    line += d == Direction::ToInstrument ? "-> " : d == Direction::FromInstrument ? "<- " : "-- ";
    if (!bytes.empty()) {
      line += QByteArray::number(qulonglong(bytes.size())) + " bytes \"";
      for (size_t i = 0; i < std::min(bytes.size(), kShown); ++i) {
        const uint8_t c = bytes[i];
        if (c == '\n')
          line += "\\n";
        else if (c == '\r')
          line += "\\r";
        else if (c == '\\')
          line += "\\\\";
        else if (c >= 32 && c < 127)
          line += char(c);
        else
          line += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
      }
      // Dots after the closing quote mark a cut: 300 bytes are logged as "300 bytes" with only the
      // first 256 shown.
      line += bytes.size() > kShown ? "\"..." : "\"";
    }
    if (!note.isEmpty()) line += (bytes.empty() ? "" : " ") + note.toUtf8();
    line += '\n';
    file_.write(line);
    file_.flush();
  }

 private:
  std::mutex mutex_;
  QFile file_;
};

struct Entry {
  std::shared_ptr<FileSink> sink;
};

// Guards the map and the counter. stopTrafficLog() takes a sink's mutex while holding this one, so
// a sink must not take this one in turn.
std::mutex g_mutex;
std::map<int32_t, Entry> g_logs;
int32_t g_next = 1;

}  // namespace

QString trafficLogPath(const QString &instanceName) {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/state");
  QString name;
  for (QChar c : instanceName.left(100))
    name += (c.isLetterOrNumber() || c == u' ' || c == u'.' || c == u'-' || c == u'_')
                ? c
                : QChar(u'_');
  // Slashes are already underscores here, so "../a" arrives as ".._a" and ends as "_a", inside the
  // log directory.
  name = name.trimmed();
  while (name.startsWith(u'.')) name.remove(0, 1);
  if (name.isEmpty()) name = QStringLiteral("session");
  return base + QStringLiteral("/Quelvar/QvrIOUtils/") + name + QStringLiteral(".log");
}

int32_t startTrafficLog(Session &session, const QString &instanceName) {
  auto sink = std::make_shared<FileSink>(trafficLogPath(instanceName));
  session.setTrafficSink(sink);
  sink->record(TrafficSink::Direction::Event, {},
               QStringLiteral("log started for %1").arg(session.address()));
  std::lock_guard lock(g_mutex);
  const int32_t cookie = g_next++;
  g_logs[cookie] = {std::move(sink)};
  return cookie;
}

void stopTrafficLog(int32_t cookie) {
  std::lock_guard lock(g_mutex);
  auto it = g_logs.find(cookie);
  if (it == g_logs.end()) return;
  // The last line must come before close(), which makes record() drop everything after it.
  it->second.sink->record(TrafficSink::Direction::Event, {}, QStringLiteral("log stopped"));
  it->second.sink->close();
  g_logs.erase(it);
}

}  // namespace norvik::io
