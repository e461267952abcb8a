// The fast path of reading: simdjson validates the whole text (RFC 8259, UTF-8) several times
// faster than nlohmann's lexer, and the Value is built from its result. Any text simdjson
// refuses (trailing text after a reply, a byte-order mark, integers beyond 64 bits, too deep
// nesting) goes to the nlohmann reader (read.cpp), whose verdict is final; so both paths accept
// the same texts.
#include "json/internal.h"

#if ORRELIN_HAVE_SIMDJSON
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <simdjson.h>

namespace json::detail {

namespace {

bool fromDom(simdjson::dom::element e, Value& out) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::ARRAY: {
      out = Value::array();
      auto& arr = out.get_ref<Array&>();
      simdjson::dom::array a;
      if (e.get_array().get(a)) return false;
      for (simdjson::dom::element child : a) {
        arr.emplace_back();
        if (!fromDom(child, arr.back())) return false;
      }
      return true;
    }
    case T::OBJECT: {
      out = Value::object();
      auto& obj = out.get_ref<Object&>();
      simdjson::dom::object o;
      if (e.get_object().get(o)) return false;
      for (simdjson::dom::key_value_pair kv : o) {
        if (!fromDom(kv.value, obj[std::string(kv.key)])) return false;
      }
      return true;
    }
    case T::INT64: out = static_cast<double>(e.get_int64().value_unsafe()); return true;
    case T::UINT64: out = static_cast<double>(e.get_uint64().value_unsafe()); return true;
    case T::DOUBLE: {
      const double d = e.get_double().value_unsafe();
      if (!std::isfinite(d)) return false;
      out = d;
      return true;
    }
    case T::STRING: out = std::string(e.get_string().value_unsafe()); return true;
    case T::BOOL: out = e.get_bool().value_unsafe(); return true;
    case T::NULL_VALUE: out = nullptr; return true;
  }
  return false;
}

// Replies keep each number's literal text, which the DOM does not carry: once the DOM pass has
// validated the text, the on-demand parser walks it again and hands out the raw number tokens.
bool fromOnDemand(simdjson::ondemand::value v, Value& out) {
  using T = simdjson::ondemand::json_type;
  T t;
  if (v.type().get(t)) return false;
  switch (t) {
    case T::array: {
      out = Value::array();
      auto& arr = out.get_ref<Array&>();
      simdjson::ondemand::array a;
      if (v.get_array().get(a)) return false;
      for (auto child : a) {
        simdjson::ondemand::value cv;
        if (child.get(cv)) return false;
        arr.emplace_back();
        if (!fromOnDemand(cv, arr.back())) return false;
      }
      return true;
    }
    case T::object: {
      out = Value::object();
      auto& obj = out.get_ref<Object&>();
      simdjson::ondemand::object o;
      if (v.get_object().get(o)) return false;
      for (auto field : o) {
        std::string_view k;
        if (field.unescaped_key().get(k)) return false;
        simdjson::ondemand::value fv;
        if (field.value().get(fv)) return false;
        if (!fromOnDemand(fv, obj[std::string(k)])) return false;
      }
      return true;
    }
    case T::number: {
      std::string_view raw = v.raw_json_token();
      while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t')) {
        raw.remove_suffix(1);
      }
      out = makeNumberText(raw);
      return true;
    }
    case T::string: {
      std::string_view sv;
      if (v.get_string().get(sv)) return false;
      out = std::string(sv);
      return true;
    }
    case T::boolean: {
      bool b;
      if (v.get_bool().get(b)) return false;
      out = b;
      return true;
    }
    case T::null:
      out = nullptr;
      return true;
  }
  return false;
}

// Parsers are reused from call to call (their buffers grow once to the largest text seen), but
// not through thread_local storage: with MinGW's static winpthreads, the destructor of a
// thread_local parser can run on freed memory when a short-lived thread ends (a crash seen under
// Wine), and the shell and the server make many such threads. A small pool under a lock serves
// every thread instead; it lives to the end of the process and is never destroyed.
struct Parsers {
  simdjson::dom::parser dom;
  simdjson::ondemand::parser onDemand;
  bool ready = false;
};

class ParserPool {
 public:
  std::unique_ptr<Parsers> take() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!free_.empty()) {
        auto p = std::move(free_.back());
        free_.pop_back();
        return p;
      }
    }
    auto p = std::make_unique<Parsers>();
    p->ready = p->dom.allocate(64 * 1024, kMaxDepth) == simdjson::SUCCESS;
    return p;
  }
  void give(std::unique_ptr<Parsers> p) {
    std::lock_guard<std::mutex> lock(mu_);
    // More idle parsers than this only happen after a burst; let the rest go.
    if (free_.size() < kMaxIdle) free_.push_back(std::move(p));
  }

 private:
  static constexpr std::size_t kMaxIdle = 8;
  std::mutex mu_;
  std::vector<std::unique_ptr<Parsers>> free_;
};

ParserPool& parserPool() {
  static ParserPool* pool = new ParserPool();
  return *pool;
}

// One parser pair for the length of one call, handed back on every way out.
class ParserLease {
 public:
  ParserLease() : p_(parserPool().take()) {}
  ~ParserLease() { parserPool().give(std::move(p_)); }
  ParserLease(const ParserLease&) = delete;
  ParserLease& operator=(const ParserLease&) = delete;
  Parsers& operator*() { return *p_; }

 private:
  std::unique_ptr<Parsers> p_;
};

}  // namespace

std::optional<Value> fastParse(std::string_view text, bool keepNumberText) {
  ParserLease lease;
  Parsers& parsers = *lease;
  if (!parsers.ready) return std::nullopt;
  const simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (parsers.dom.parse(padded).get(root)) return std::nullopt;
  Value out;
  if (!keepNumberText) {
    if (!fromDom(root, out)) return std::nullopt;
    return out;
  }
  // Scalars at the top level are left to the slow path; replies are objects.
  if (!root.is_object() && !root.is_array()) return std::nullopt;
  simdjson::ondemand::document doc;
  if (parsers.onDemand.iterate(padded).get(doc)) return std::nullopt;
  simdjson::ondemand::value v;
  if (doc.get_value().get(v)) return std::nullopt;
  if (!fromOnDemand(v, out)) return std::nullopt;
  return out;
}

}  // namespace json::detail

#endif  // ORRELIN_HAVE_SIMDJSON
