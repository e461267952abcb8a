/*
 * Turns the stats data into one hash index of text keys and answers which stat a modifier line
 * means. The builder stores each id once in stats_, then files postings under up to six spellings
 * of its text, with role bits telling which spelling a key stands for. A query is normalized once,
 * then passes through the wording look-ups and, if those fail, the stricter fallbacks. Each
 * look-up walks the stat kinds in order, gathers the candidates of one kind and lets the item
 * choose between a global and a local one. The index has to be filled before the kind orders are
 * resolved, and after the build it is only read.
 */
#include "stats/stat_database.h"

#include <algorithm>
#include <limits>

#include "stats/normalize.h"
#include "stats/synonyms.h"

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

// The list counterpart of memberText: a value that is no object, a missing member and a member
// that is no array all give nullptr, so malformed groups are skipped instead of throwing.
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

// Fills a database from the stats data. Every look-up key (normal form, bracket-free form, both
// without white space and both folded) is computed here, once per entry; matching only hashes
// the modifier's own forms.
class StatDatabaseBuilder {
 public:
  // resolveOrders runs after fill because it turns kind names into indexes of kinds_, which fill
  // creates. It also runs when there is no data; the rows then resolve to empty lists and matching
  // finds nothing.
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
    // Counts the entries of every group, replaced ones included, so it is an upper bound on the
    // distinct ids: statFor adds at most one stat per entry.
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
      // Kind indexes are stored in 16 bits. Once kinds_ holds 65535 names, further groups still
      // register their ids but are not indexed, so an index never wraps round to another kind.
      const bool indexed = lastGroup[kind] == g && db_.kinds_.size() < std::numeric_limits<std::uint16_t>::max();
      // Taken before the name is appended, so it is the position the new kind is about to get. It
      // has no meaning when indexed is false, and is not used then.
      const auto kindIdx = static_cast<std::uint16_t>(db_.kinds_.size());
      if (indexed) db_.kinds_.emplace_back(kind);
      for (const json::Value& entry : *entries) {
        const std::string_view text = memberText(entry, "text");
        // Runs before the indexed check on purpose: an id that occurs only in a replaced group
        // must still be known to idText, although no look-up leads to it.
        const std::uint32_t stat = statFor(memberText(entry, "id"), text);
        if (!indexed) continue;
        indexText(text, stat, kindIdx);
        // A text over two lines is indexed a second time with a blank for the line break, so an
        // item line that carries the whole wording in one line can meet it. Both spellings lead to
        // the same stat.
        if (text.find('\n') != std::string_view::npos) {
          std::string oneLine(text);
          std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
          indexText(oneLine, stat, kindIdx);
        }
      }
    }
  }

  // Gives the index of an id, adding the stat on first sight. A repeated id keeps its first text,
  // and with it the local and multiLine flags derived from that text, even when a later entry
  // words it differently.
  std::uint32_t statFor(std::string_view id, std::string_view text) {
    if (const auto it = db_.byId_.find(id); it != db_.byId_.end()) return it->second;
    const auto stat = static_cast<std::uint32_t>(db_.stats_.size());
    db_.stats_.push_back({std::string(id), std::string(text), isLocalText(text), text.find('\n') != std::string_view::npos});
    // The key must view the stored copy, not the id passed in, which belongs to the JSON value and
    // may be gone after the build. Short strings keep their characters inside the Stat itself, so
    // moving the table would break these views.
    db_.byId_.emplace(db_.stats_.back().id, stat);
    return stat;
  }

  // Computes the six keys of one text. The matching side must derive its keys by the same steps in
  // the same order (normalize, strip brackets, then compact or fold), or the two would no longer
  // meet.
  void indexText(std::string_view text, std::uint32_t stat, std::uint16_t kind) {
    const std::string normal = NormalizeStatText(text);
    const std::string loose = stripQualifiers(normal);
    const std::string compact = compactForm(normal);
    const std::string compactLoose = loose == normal ? compact : compactForm(loose);
    const std::string folded = pluralFold(normal);
    const std::string foldedLoose = loose == normal ? folded : pluralFold(loose);
    // Most texts share keys between roles (no brackets, no blanks, no plural, or Chinese): one
    // posting then carries every role of its key.
    const std::pair<const std::string*, std::uint8_t> keys[] = {
        {&normal, StatDatabase::kExact},         {&loose, StatDatabase::kLoose},
        {&compact, StatDatabase::kCompactExact}, {&compactLoose, StatDatabase::kCompactLoose},
        {&folded, StatDatabase::kFoldExact},     {&foldedLoose, StatDatabase::kFoldLoose},
    };
    constexpr std::size_t kKeys = sizeof(keys) / sizeof(keys[0]);
    // Holds the roles already filed, so each distinct key is added once. With no brackets but with
    // blanks and plurals, normal equals loose, and the compact and folded pairs each agree: k = 0
    // files 1|2 = 3, k = 2 files 4|8 = 12 and k = 4 files 16|32 = 48. If all six keys are equal, a
    // single posting carries 63.
    std::uint8_t done = 0;
    for (std::size_t k = 0; k < kKeys; ++k) {
      if (done & keys[k].second) continue;
      std::uint8_t roles = 0;
      for (std::size_t m = k; m < kKeys; ++m) {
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
    // Only the last posting is examined, which is enough to join roles of the same stat filed in
    // succession. When it already holds one of the roles, a new posting is appended, which is how
    // a stat can appear twice under one key.
    if (!list.empty() && list.back().stat == stat && list.back().kind == kind && !(list.back().roles & roles)) {
      list.back().roles |= roles;
    } else {
      list.push_back({stat, kind, roles});
    }
  }

  // Translates each preference row once, so matching compares small integers instead of names.
  // Kinds without an index are dropped and the others keep their order. The address of the row
  // serves as its key, so statKindOrder must return the same object for a kind on every call.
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

// A linear scan over the kind names, used while building and by lookup; matching goes through the
// resolved orders instead. No name occurs twice, since only the last group of a kind is indexed.
int StatDatabase::kindIndex(std::string_view kind) const {
  for (std::size_t k = 0; k < kinds_.size(); ++k) {
    if (kinds_[k] == kind) return static_cast<int>(k);
  }
  return -1;
}

// Compares row addresses, not contents. A database that did not come from the builder has no
// orders, so it gets the static empty list, which outlives the Search that keeps a pointer to it.
const std::vector<std::uint16_t>& StatDatabase::resolvedOrder(std::string_view modKind) const {
  const std::vector<std::string>* row = &statKindOrder(modKind);
  for (const auto& [r, kinds] : orders_) {
    if (r == row) return kinds;
  }
  static const std::vector<std::uint16_t> none;
  return none;
}

// The hash and the equality are transparent, so a view is looked up without building a string. The
// result points into the index and stays valid as long as the database, which does not change
// after the build.
const StatDatabase::Postings* StatDatabase::find(std::string_view key) const {
  const auto it = forms_.find(key);
  return it == forms_.end() ? nullptr : &it->second;
}

// Records a candidate by position and by side. Global 4, local 7 and 4 again stay unambiguous,
// because a repeat equals the stat already held on its side; a global 9 after that sets ambiguous,
// while firstGlobal remains 4.
void StatDatabase::note(Pick& pick, std::uint32_t stat) const {
  if (pick.first < 0) pick.first = stat;
  std::int64_t& side = stats_[stat].local ? pick.firstLocal : pick.firstGlobal;
  if (side < 0) {
    side = stat;
  } else if (side != stat) {
    pick.ambiguous = true;
  }
}

// Gathers the candidates of one kind, the exact key before the bracket-free one. If exact gives
// global 4 and the loose list holds 4 and local 7, the local one opens the loose list: 4 is noted
// again without effect and 7 becomes firstLocal, so choose can weigh the pair. With no local stat
// in the loose list, the exact hits stand alone.
StatDatabase::Pick StatDatabase::collect(const Postings* exact, const Postings* loose, std::uint16_t kind, Roles roles,
                                         const Search& search) const {
  const auto counts = [&](const Posting& p, std::uint8_t role) {
    return p.kind == kind && (p.roles & role) && (!search.multiLineOnly || stats_[p.stat].multiLine);
  };
  Pick pick;
  if (exact) {
    for (const Posting& p : *exact) {
      if (counts(p, roles.exact)) note(pick, p.stat);
    }
  }
  if (!loose) return pick;
  const bool exactHit = pick.any();
  if (exactHit) {
    // An exact hit stands alone unless the bracket-free key also holds a local twin.
    bool twin = false;
    for (const Posting& p : *loose) {
      if (counts(p, roles.loose) && stats_[p.stat].local) twin = true;
    }
    if (!twin) return pick;
  }
  for (const Posting& p : *loose) {
    if (counts(p, roles.loose)) note(pick, p.stat);
  }
  return pick;
}

// Requires a pick with a candidate, since first is -1 otherwise and the cast would give a huge
// index. The item matters only when both sides are present; without an item, or with one side
// only, the first candidate in data order wins.
std::uint32_t StatDatabase::choose(const Pick& pick, const item::ParsedItem* item) const {
  if (item && pick.firstGlobal >= 0 && pick.firstLocal >= 0) {
    const Stat& global = stats_[static_cast<std::size_t>(pick.firstGlobal)];
    const Stat& local = stats_[static_cast<std::size_t>(pick.firstLocal)];
    std::string joined;
    joined.reserve(global.text.size() + 1 + local.text.size());
    // Both texts go into the keyword search, so a defence, attack or block word that stands in
    // only one of them still counts.
    joined.append(global.text).append(" ").append(local.text);
    return static_cast<std::uint32_t>(wantsLocal(joined, item) ? pick.firstLocal : pick.firstGlobal);
  }
  return static_cast<std::uint32_t>(pick.first);
}

bool StatDatabase::matchForm(std::string_view form, std::string_view looseForm, Roles roles, const Search& search,
                             std::uint32_t& stat) const {
  const Postings* exact = find(form);
  return matchPostings(exact, looseForm == form ? exact : find(looseForm), roles, search, stat);
}

bool StatDatabase::matchPostings(const Postings* exact, const Postings* loose, Roles roles, const Search& search,
                                 std::uint32_t& stat) const {
  if (!exact && !loose) return false;
  // Kinds are tried strictly in turn and candidates of different kinds are never mixed, so a
  // poorer match in an earlier kind beats a better one in a later kind.
  for (const std::uint16_t kind : *search.order) {
    const Pick pick = collect(exact, loose, kind, roles, search);
    if (pick.any()) {
      // The first kind with candidates decides; a fallback takes nothing from an ambiguous one.
      if (search.strict && pick.ambiguous) return false;
      stat = choose(pick, search.item);
      return true;
    }
  }
  return false;
}

namespace {
// Guards the folded index: pluralFold alters ASCII letters only, so a text without any would gain
// nothing from it.
constexpr bool hasAsciiLetter(std::string_view s) {
  for (const char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}
}  // namespace

// Runs from the closest reading to the loosest: own form, opposite wordings, then both again
// without white space. negated is set before each attempt because a hit returns at once; after a
// false result neither stat nor negated means anything.
bool StatDatabase::matchWording(const std::string& normal, const Search& search, std::uint32_t& stat,
                                bool& negated) const {
  constexpr Roles plain{kExact, kLoose};
  constexpr Roles compact{kCompactExact, kCompactLoose};
  // The keys of one wording and their postings. A key without white space is its own compact
  // key, so its postings are looked up once.
  struct Keys {
    std::string_view form;
    std::string loose;
    const Postings* exact;
    const Postings* looseHit;
  };
  const auto keysOf = [&](std::string_view form) {
    Keys k{form, stripQualifiers(form), nullptr, nullptr};
    k.exact = find(k.form);
    k.looseHit = k.loose == k.form ? k.exact : find(k.loose);
    return k;
  };
  const auto compactMatch = [&](const Keys& k) {
    const std::string form = compactForm(k.form);
    const Postings* exact = form == k.form ? k.exact : find(form);
    const Postings* loose = k.looseHit;
    // A form with neither brackets nor white space reuses the postings it already has. The second
    // pass can still succeed on them, because it asks for the compact roles where the plain pass
    // asked for the exact and loose ones.
    if (k.loose != k.form || form != k.form) {
      const std::string looseForm = compactForm(k.loose);
      loose = looseForm == k.loose ? k.looseHit : looseForm == form ? exact : find(looseForm);
    }
    return matchPostings(exact, loose, compact, search, stat);
  };

  const Keys own = keysOf(normal);
  negated = false;
  if (matchPostings(own.exact, own.looseHit, plain, search, stat)) return true;
  // Must outlive variants, whose form members are views into these strings.
  const std::vector<std::string> variantForms = swappedVariants(normal);
  std::vector<Keys> variants;
  variants.reserve(variantForms.size());
  negated = true;
  for (const std::string& variant : variantForms) {
    variants.push_back(keysOf(variant));
    if (matchPostings(variants.back().exact, variants.back().looseHit, plain, search, stat)) return true;
  }

  // Last of the look-ups of one wording: the Chinese client and the Taiwan site disagree on
  // blanks beside units ("+18%冰冷抗性" vs "+#% 冰冷抗性").
  negated = false;
  if (compactMatch(own)) return true;
  negated = true;
  for (const Keys& k : variants) {
    if (compactMatch(k)) return true;
  }
  return false;
}

// Opposite wordings and brackets are worked out on the unfolded form and folding comes last, as in
// indexText. Folding first could cut the endings of the very words that swappedVariants looks for.
bool StatDatabase::matchFolded(const std::string& form, const Search& search, std::uint32_t& stat,
                               bool& negated) const {
  constexpr Roles folded{kFoldExact, kFoldLoose};
  const auto tryForm = [&](const std::string& f) {
    const std::string key = pluralFold(f);
    const std::string loose = stripQualifiers(f);
    return matchForm(key, loose == f ? key : pluralFold(loose), folded, search, stat);
  };
  negated = false;
  if (tryForm(form)) return true;
  negated = true;
  for (const std::string& variant : swappedVariants(form)) {
    if (tryForm(variant)) return true;
  }
  return false;
}

// Collects rewritten forms and tries them in order: value moved, synonym wording, synonym with its
// value moved, granted skill. Each goes through the full matchWording, so a rewritten decrease can
// also match negated. The caller passes a strict search, as these rewrites are too loose to settle
// an ambiguous list by position.
bool StatDatabase::matchFallbacks(const std::string& normal, const Search& search, std::uint32_t& stat,
                                  bool& negated) const {
  std::vector<std::string> forms = valueMovedForms(normal);
  const std::string synonym = applySynonyms(normal, synonymTable());
  if (!synonym.empty()) {
    forms.push_back(synonym);
    for (std::string& moved : valueMovedForms(synonym)) forms.push_back(std::move(moved));
  }
  if (std::string skill = grantedSkillForm(normal); !skill.empty()) forms.push_back(std::move(skill));
  for (const std::string& form : forms) {
    if (matchWording(form, search, stat, negated)) return true;
  }
  // The plural and article index comes last: it is the loosest of all.
  if (!hasAsciiLetter(normal)) return false;
  if (matchFolded(normal, search, stat, negated)) return true;
  // Only the line's own form and its synonym wording are folded; the moved and granted-skill forms
  // are not.
  return !synonym.empty() && matchFolded(synonym, search, stat, negated);
}

StatMatch StatDatabase::matchNormal(const std::string& normal, const Search& search) const {
  std::uint32_t stat = 0;
  bool negated = false;
  if (matchWording(normal, search, stat, negated)) return {stats_[stat].id, stats_[stat].text, negated};
  // Strictness is raised on a copy after the direct look-ups, which keep the caller's setting: a
  // line of Match may take the first of several candidates there, while MatchLines is strict from
  // the start.
  Search strict = search;
  strict.strict = true;
  if (matchFallbacks(normal, strict, stat, negated)) return {stats_[stat].id, stats_[stat].text, negated};
  return {};
}

StatMatch StatDatabase::Match(std::string_view modText, std::string_view kind, const item::ParsedItem* item) const {
  if (forms_.empty()) return {};
  return matchNormal(NormalizeStatText(modText), {&resolvedOrder(kind), item, false, false});
}

StatMatch StatDatabase::MatchLines(std::string_view first, std::string_view second, std::string_view kind,
                                   const item::ParsedItem* item) const {
  if (forms_.empty()) return {};
  std::string joined;
  joined.reserve(first.size() + 1 + second.size());
  // Joined with a line break as the site writes such texts, then normalized as a whole, so that
  // the key is derived in the same way as the indexed one.
  joined.append(first).append("\n").append(second);
  return matchNormal(NormalizeStatText(joined), {&resolvedOrder(kind), item, true, true});
}

// Follows the same exact, loose and twin rule as collect, but for one kind and with ids as the
// result. Exact [4] with loose [4, local 7] gives [4, 7].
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
    // Starts true without an exact hit, so the whole loose list is taken then, repeats included;
    // after an exact hit only a local stat opens it, and ids already listed are skipped.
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

// Applies the rule of choose to ids supplied by the caller. Each text pointer is set together with
// its id pointer, so when both ids are found both texts can be read.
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

// The pointer refers to the stored text and is valid only while the database lives.
const std::string* StatDatabase::idText(std::string_view id) const {
  const auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : &stats_[it->second].text;
}

}  // namespace stats
