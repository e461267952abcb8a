#include "stats/stat_database.h"

#include <algorithm>
#include <limits>

#include "stats/normalize.h"

namespace stats {

namespace {

// A member read as text: anything that is not an object, a missing member and a member that is
// not text all read as empty text.
std::string_view memberText(const json::Value& v, const char* key) {
  if (!v.is_object()) return {};
  const auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

const json::Array* memberList(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  if (it == v.end() || !it->is_array()) return nullptr;
  return &it->get_ref<const json::Array&>();
}

// The modifier kinds that have a row of their own in statKindOrder; any other kind reads the
// explicit row, which is among them.
constexpr const char* kModifierKinds[] = {"implicit", "enchant", "rune", "fractured", "crafted", "desecrated",
                                          "explicit"};

}  // namespace

// Fills a database from the stats data. Every look-up key (normal form, bracket-free form and
// both without white space) is computed here, once per entry; matching only hashes the
// modifier's own forms.
class StatDatabaseBuilder {
 public:
  static std::shared_ptr<const StatDatabase> build(const json::Value* data) {
    auto db = std::make_shared<StatDatabase>();
    const json::Array* groups = data ? memberList(*data, "result") : nullptr;
    if (groups) StatDatabaseBuilder(*db).fill(*groups);
    StatDatabaseBuilder(*db).resolveOrders();
    return db;
  }

 private:
  explicit StatDatabaseBuilder(StatDatabase& db) : db_(db) {}

  void fill(const json::Array& groups) {
    // A later group of the same kind replaces the earlier one's index, so only the last group
    // of each kind is indexed; every group still contributes the first text of its ids.
    std::unordered_map<std::string_view, std::size_t> lastGroup;
    std::size_t total = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      lastGroup[memberText(groups[g], "id")] = g;
      if (const json::Array* entries = memberList(groups[g], "entries")) total += entries->size();
    }
    // Reserved up front: byId_ holds views of the ids, so stats_ must never reallocate.
    db_.stats_.reserve(total);
    db_.byId_.reserve(total);
    db_.forms_.reserve(total * 2);

    for (std::size_t g = 0; g < groups.size(); ++g) {
      const std::string_view kind = memberText(groups[g], "id");
      const json::Array* entries = memberList(groups[g], "entries");
      if (!entries) continue;
      const bool indexed = lastGroup[kind] == g && db_.kinds_.size() < std::numeric_limits<std::uint16_t>::max();
      const auto kindIdx = static_cast<std::uint16_t>(db_.kinds_.size());
      if (indexed) db_.kinds_.emplace_back(kind);
      for (const json::Value& entry : *entries) {
        const std::string_view text = memberText(entry, "text");
        const std::uint32_t stat = statFor(memberText(entry, "id"), text);
        if (!indexed) continue;
        indexText(text, stat, kindIdx);
        if (text.find('\n') != std::string_view::npos) {
          std::string oneLine(text);
          std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
          indexText(oneLine, stat, kindIdx);
        }
      }
    }
  }

  std::uint32_t statFor(std::string_view id, std::string_view text) {
    if (const auto it = db_.byId_.find(id); it != db_.byId_.end()) return it->second;
    const auto stat = static_cast<std::uint32_t>(db_.stats_.size());
    db_.stats_.push_back({std::string(id), std::string(text), isLocalText(text)});
    db_.byId_.emplace(db_.stats_.back().id, stat);
    return stat;
  }

  void indexText(std::string_view text, std::uint32_t stat, std::uint16_t kind) {
    const std::string normal = NormalizeStatText(text);
    const std::string loose = stripQualifiers(normal);
    const std::string compact = compactForm(normal);
    const std::string compactLoose = loose == normal ? compact : compactForm(loose);
    // Most texts share keys between roles (no brackets, no blanks): one posting then carries
    // every role of its key.
    const std::pair<const std::string*, std::uint8_t> keys[] = {
        {&normal, StatDatabase::kExact},
        {&loose, StatDatabase::kLoose},
        {&compact, StatDatabase::kCompactExact},
        {&compactLoose, StatDatabase::kCompactLoose},
    };
    std::uint8_t done = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (done & keys[k].second) continue;
      std::uint8_t roles = 0;
      for (std::size_t m = k; m < 4; ++m) {
        if (*keys[m].first == *keys[k].first) roles |= keys[m].second;
      }
      done |= roles;
      add(*keys[k].first, stat, kind, roles);
    }
  }

  // Appends a posting, or adds the roles to the last posting when that is the same stat of the
  // same kind holding none of them: each role's list keeps its order and its repeats.
  void add(const std::string& key, std::uint32_t stat, std::uint16_t kind, std::uint8_t roles) {
    auto it = db_.forms_.find(key);
    if (it == db_.forms_.end()) it = db_.forms_.emplace(key, StatDatabase::Postings{}).first;
    StatDatabase::Postings& list = it->second;
    if (!list.empty() && list.back().stat == stat && list.back().kind == kind && !(list.back().roles & roles)) {
      list.back().roles |= roles;
    } else {
      list.push_back({stat, kind, roles});
    }
  }

  void resolveOrders() {
    for (const char* modKind : kModifierKinds) {
      const std::vector<std::string>& row = statKindOrder(modKind);
      std::vector<std::uint16_t> kinds;
      for (const std::string& kind : row) {
        const int k = db_.kindIndex(kind);
        if (k >= 0) kinds.push_back(static_cast<std::uint16_t>(k));
      }
      db_.orders_.emplace_back(&row, std::move(kinds));
    }
  }

  StatDatabase& db_;
};

std::shared_ptr<const StatDatabase> NewStatDatabase(const json::Value* statsData) {
  return StatDatabaseBuilder::build(statsData);
}

int StatDatabase::kindIndex(std::string_view kind) const {
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    if (kinds_[k] == kind) return static_cast<int>(k);
  }
  return -1;
}

const std::vector<std::uint16_t>& StatDatabase::resolvedOrder(std::string_view modKind) const {
  const std::vector<std::string>* row = &statKindOrder(modKind);
  for (const auto& [r, kinds] : orders_) {
    if (r == row) return kinds;
  }
  static const std::vector<std::uint16_t> none;
  return none;
}

const StatDatabase::Postings* StatDatabase::find(std::string_view key) const {
  const auto it = forms_.find(key);
  return it == forms_.end() ? nullptr : &it->second;
}

void StatDatabase::note(Pick& pick, std::uint32_t stat) const {
  if (pick.first < 0) pick.first = stat;
  std::int64_t& side = stats_[stat].local ? pick.firstLocal : pick.firstGlobal;
  if (side < 0) side = stat;
}

StatDatabase::Pick StatDatabase::collect(const Postings* exact, const Postings* loose, std::uint16_t kind,
                                         std::uint8_t exactRole, std::uint8_t looseRole) const {
  Pick pick;
  if (exact) {
    for (const Posting& p : *exact) {
      if (p.kind == kind && (p.roles & exactRole)) note(pick, p.stat);
    }
  }
  if (!loose) return pick;
  const bool exactHit = pick.any();
  if (exactHit) {
    // An exact hit stands alone unless the bracket-free key also holds a local twin.
    bool twin = false;
    for (const Posting& p : *loose) {
      if (p.kind == kind && (p.roles & looseRole) && stats_[p.stat].local) twin = true;
    }
    if (!twin) return pick;
  }
  for (const Posting& p : *loose) {
    if (p.kind == kind && (p.roles & looseRole)) note(pick, p.stat);
  }
  return pick;
}

std::uint32_t StatDatabase::choose(const Pick& pick, const item::ParsedItem* item) const {
  if (item && pick.firstGlobal >= 0 && pick.firstLocal >= 0) {
    const Stat& global = stats_[static_cast<std::size_t>(pick.firstGlobal)];
    const Stat& local = stats_[static_cast<std::size_t>(pick.firstLocal)];
    std::string joined;
    joined.reserve(global.text.size() + 1 + local.text.size());
    joined.append(global.text).append(" ").append(local.text);
    return static_cast<std::uint32_t>(wantsLocal(joined, item) ? pick.firstLocal : pick.firstGlobal);
  }
  return static_cast<std::uint32_t>(pick.first);
}

bool StatDatabase::matchForm(std::string_view form, std::string_view looseForm, bool compact,
                             const std::vector<std::uint16_t>& order, const item::ParsedItem* item,
                             std::uint32_t& stat) const {
  const Postings* exact = find(form);
  const Postings* loose = looseForm == form ? exact : find(looseForm);
  if (!exact && !loose) return false;
  const std::uint8_t exactRole = compact ? kCompactExact : kExact;
  const std::uint8_t looseRole = compact ? kCompactLoose : kLoose;
  for (const std::uint16_t kind : order) {
    const Pick pick = collect(exact, loose, kind, exactRole, looseRole);
    if (pick.any()) {
      stat = choose(pick, item);
      return true;
    }
  }
  return false;
}

StatMatch StatDatabase::Match(std::string_view modText, std::string_view kind, const item::ParsedItem* item) const {
  if (forms_.empty()) return {};
  const std::vector<std::uint16_t>& order = resolvedOrder(kind);
  const std::string normal = NormalizeStatText(modText);
  const std::string loose = stripQualifiers(normal);
  std::uint32_t stat = 0;
  const auto found = [&](bool negated) { return StatMatch{stats_[stat].id, stats_[stat].text, negated}; };

  if (matchForm(normal, loose, false, order, item, stat)) return found(false);
  const std::vector<std::string> variants = swappedVariants(normal);
  std::vector<std::string> looseVariants;
  looseVariants.reserve(variants.size());
  for (const std::string& variant : variants) {
    looseVariants.push_back(stripQualifiers(variant));
    if (matchForm(variant, looseVariants.back(), false, order, item, stat)) return found(true);
  }

  // Last resort, after every look-up above found nothing: the Chinese client and the Taiwan
  // site disagree on blanks beside units ("+18%冰冷抗性" vs "+#% 冰冷抗性").
  if (matchForm(compactForm(normal), compactForm(loose), true, order, item, stat)) return found(false);
  for (std::size_t v = 0; v < variants.size(); ++v) {
    if (matchForm(compactForm(variants[v]), compactForm(looseVariants[v]), true, order, item, stat)) {
      return found(true);
    }
  }
  return {};
}

std::vector<std::string> StatDatabase::lookup(std::string_view kind, std::string_view normalForm) const {
  const int k = kindIndex(kind);
  if (k < 0) return {};
  const std::string looseForm = stripQualifiers(normalForm);
  const Postings* exact = find(normalForm);
  const Postings* loose = find(looseForm);
  std::vector<std::uint32_t> list;
  if (exact) {
    for (const Posting& p : *exact) {
      if (p.kind == k && (p.roles & kExact)) list.push_back(p.stat);
    }
  }
  if (loose) {
    const bool exactHit = !list.empty();
    bool twin = !exactHit;
    for (const Posting& p : *loose) {
      if (p.kind == k && (p.roles & kLoose) && stats_[p.stat].local) twin = true;
    }
    if (twin) {
      for (const Posting& p : *loose) {
        if (p.kind != k || !(p.roles & kLoose)) continue;
        if (exactHit && std::find(list.begin(), list.end(), p.stat) != list.end()) continue;
        list.push_back(p.stat);
      }
    }
  }
  std::vector<std::string> ids;
  ids.reserve(list.size());
  for (const std::uint32_t stat : list) ids.push_back(stats_[stat].id);
  return ids;
}

std::string StatDatabase::prefer(const std::vector<std::string>& candidates, const item::ParsedItem* item) const {
  if (candidates.empty()) return {};
  static const std::string noText;
  const std::string* firstGlobal = nullptr;
  const std::string* firstLocal = nullptr;
  const std::string* globalText = nullptr;
  const std::string* localText = nullptr;
  for (const std::string& id : candidates) {
    const std::string* statText = idText(id);
    if (!statText) statText = &noText;
    if (isLocalText(*statText)) {
      if (!firstLocal) firstLocal = &id, localText = statText;
    } else if (!firstGlobal) {
      firstGlobal = &id, globalText = statText;
    }
  }
  if (item && firstGlobal && firstLocal) {
    return wantsLocal(*globalText + " " + *localText, item) ? *firstLocal : *firstGlobal;
  }
  return candidates.front();
}

const std::string* StatDatabase::idText(std::string_view id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : &stats_[it->second].text;
}

}  // namespace stats
