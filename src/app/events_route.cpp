// The server-sent event stream: one long request per open page, fed by the page's subscriber
// queue. The provider never holds a lock while it waits, and waits in short slices so that a
// closed page is noticed (and its queue dropped) within a slice rather than at the next ping.
#include <algorithm>
#include <memory>

#include "app/routes.h"

namespace app {

namespace {

constexpr char kHello[] = "event: hello\ndata: {ok:true}\n\n";
constexpr char kPing[] = ": ping\n\n";

struct Stream {
  Subscriber queue;
  bool greeted = false;
  std::chrono::steady_clock::time_point nextPing;
};

bool send(httplib::DataSink& sink, const std::string& bytes) { return sink.write(bytes.data(), bytes.size()); }

}  // namespace

Route eventsRoute(const RouteOptions& opts) {
  return [opts](App& app, const RouteRequest&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_header("Connection", "keep-alive");
    auto stream = std::make_shared<Stream>();
    stream->queue = app.subscribe();
    App* appPtr = &app;
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream, opts](std::size_t, httplib::DataSink& sink) {
          using clock = std::chrono::steady_clock;
          if (!stream->greeted) {
            stream->greeted = true;
            stream->nextPing = clock::now() + opts.pingPeriod;
            send(sink, kHello);  // write errors are noticed by is_writable below
            return true;
          }
          if (!sink.is_writable()) return false;  // the page is gone: end the request
          const auto now = clock::now();
          if (now >= stream->nextPing) {
            stream->nextPing = now + opts.pingPeriod;
            send(sink, kPing);
            return true;
          }
          const auto untilPing = std::chrono::duration_cast<std::chrono::milliseconds>(stream->nextPing - now);
          if (auto event = stream->queue->pop(std::min(opts.pollSlice, untilPing + std::chrono::milliseconds(1)))) {
            send(sink, "data: " + *event + "\n\n");
          }
          return true;
        },
        // Runs on every way out of the request: a closed page, a write error, a server stop.
        [stream, appPtr](bool) { appPtr->unsubscribe(stream->queue); });
  };
}

}  // namespace app
