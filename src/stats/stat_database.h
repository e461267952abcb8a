// The stat list of one trade site language, indexed by normal form, and the matching of one
// modifier line to a stat id. A database is built once and then only read, by any number of
// threads at once, without locking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "item/parsed_item.h"
#include "json/json.h"

namespace stats {

struct StatMatch {
  std::string id;    // empty when nothing matched
  std::string text;  // the stat text as the site writes it
  bool negated = false;  // found through the opposite wording of a decrease
};

class StatDatabase {
 public:
  // An empty database: matches nothing.
  StatDatabase() = default;
  // The id index holds views into the stat table: a database is shared, never copied.
  StatDatabase(const StatDatabase&) = delete;
  StatDatabase& operator=(const StatDatabase&) = delete;

  // The candidate ids of one stat kind for a normal form: the ids listed under it (in the order
  // of the stats data, an id listed twice when both spellings of a multi-line text land there),
  // else the ids under its bracket-free form; an exact hit with a local twin gets the twin too.
  std::vector<std::string> lookup(std::string_view kind, std::string_view normalForm) const;

  // One id out of a non-empty candidate list: the local or the global one by the item's class
  // when both kinds are there, else the first. Ids the database does not know count as global.
  std::string prefer(const std::vector<std::string>& candidates, const item::ParsedItem* item) const;

  // The stat of one modifier line: the modifier kind's stat kinds in order, then the opposite
  // wordings of a decrease (negated), then the same look-ups with all white space removed.
  // Only when all of them found nothing come the fallbacks, each taking a stat only when it is
  // one (or one local/global pair that the item's class decides): the Chinese client's value
  // moved to the other end, the client's wordings that the site writes differently (synonyms.h),
  // a granted skill without a level, and last the English plural and article index. Never
  // fails: no match is an empty id.
  StatMatch Match(std::string_view text, std::string_view kind, const item::ParsedItem* item) const;

  // The stat of two consecutive lines that the site writes as one text over two lines ("Adds
  // Ritual Altars to a Map\n# use remaining"): Match of the joined lines, taking only such
  // two-line stats and only one of them.
  StatMatch MatchLines(std::string_view first, std::string_view second, std::string_view kind,
                       const item::ParsedItem* item) const;

  // The stat text of an id (the first one seen for an id listed more than once), or nullptr.
  const std::string* idText(std::string_view id) const;

  // Number of distinct stat ids.
  std::size_t size() const { return stats_.size(); }
  bool empty() const { return stats_.empty(); }

 private:
  friend class StatDatabaseBuilder;

  // Which index a posting belongs to: the normal form, its bracket-free form, both of them with
  // white space removed, and both of them with plurals and articles folded (pluralFold). One
  // key often serves several roles for the same stat, so a posting carries a set of them.
  enum Role : std::uint8_t {
    kExact = 1,
    kLoose = 2,
    kCompactExact = 4,
    kCompactLoose = 8,
    kFoldExact = 16,
    kFoldLoose = 32,
  };

  struct Posting {
    std::uint32_t stat;   // index into stats_
    std::uint16_t kind;   // index into kinds_
    std::uint8_t roles;   // Role bits
  };

  struct Stat {
    std::string id;
    std::string text;
    bool local = false;      // isLocalText(text)
    bool multiLine = false;  // the text has a line break
  };

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  // Up to three ids of a candidate list decide prefer: the first, the first global one and the
  // first local one (dropping repeats keeps first occurrences, so repeats never matter). A
  // second global or a second local id makes the list ambiguous, which only fallbacks mind.
  struct Pick {
    std::int64_t first = -1;
    std::int64_t firstGlobal = -1;
    std::int64_t firstLocal = -1;
    bool ambiguous = false;
    bool any() const { return first >= 0; }
  };

  // How one Match runs: the stat kinds in order, the item, whether a candidate list must be
  // unambiguous (the fallbacks) and whether only two-line stats count.
  struct Search {
    const std::vector<std::uint16_t>* order;
    const item::ParsedItem* item;
    bool strict;
    bool multiLineOnly;
  };

  // The role pair of one index: its normal-form key and its bracket-free key.
  struct Roles {
    std::uint8_t exact;
    std::uint8_t loose;
  };

  using Postings = std::vector<Posting>;
  using FormIndex = std::unordered_map<std::string, Postings, TextHash, std::equal_to<>>;

  const Postings* find(std::string_view key) const;
  Pick collect(const Postings* exact, const Postings* loose, std::uint16_t kind, Roles roles,
               const Search& search) const;
  void note(Pick& pick, std::uint32_t stat) const;
  std::uint32_t choose(const Pick& pick, const item::ParsedItem* item) const;
  int kindIndex(std::string_view kind) const;
  const std::vector<std::uint16_t>& resolvedOrder(std::string_view modKind) const;
  bool matchForm(std::string_view form, std::string_view looseForm, Roles roles, const Search& search,
                 std::uint32_t& stat) const;
  bool matchPostings(const Postings* exact, const Postings* loose, Roles roles, const Search& search,
                     std::uint32_t& stat) const;
  // The look-ups of one normal form: as it is, its opposite wordings, both without white space.
  bool matchWording(const std::string& normal, const Search& search, std::uint32_t& stat, bool& negated) const;
  // The fallbacks of Match, after matchWording of the line's own normal form found nothing.
  bool matchFallbacks(const std::string& normal, const Search& search, std::uint32_t& stat, bool& negated) const;
  bool matchFolded(const std::string& form, const Search& search, std::uint32_t& stat, bool& negated) const;
  StatMatch matchNormal(const std::string& normal, const Search& search) const;

  std::vector<Stat> stats_;
  std::unordered_map<std::string_view, std::uint32_t> byId_;  // views into stats_ (never reallocated)
  std::vector<std::string> kinds_;
  // statKindOrder's rows as kind indexes (kinds the data lacks left out), keyed by the row.
  std::vector<std::pair<const std::vector<std::string>*, std::vector<std::uint16_t>>> orders_;
  FormIndex forms_;
};

// Builds the database of a decoded stats reply (parseStrict or parseReply; only texts are read).
// nullptr, a value that is no object, or malformed groups and entries yield fewer entries or an
// empty database, never a failure.
std::shared_ptr<const StatDatabase> NewStatDatabase(const json::Value* statsData);

}  // namespace stats
