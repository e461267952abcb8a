/*
 * Turns trade site results into listings and compares them, mostly as encoded JSON text, with what
 * the page should receive. Whole replies are read from data files for the usual shapes, while
 * small literals cover missing fields and wrong types. Comparing the encoded text checks every
 * field at once, including the difference between null and an empty string.
 */
#include "trade/listing.h"

#include <gtest/gtest.h>

#include "support/data_files.h"

namespace {

// A bad file is reported with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The caller then gets a null value and needs its own check before it indexes.
json::Value readReply(const std::string& name) {
  auto r = json::parseReply(testsupport::readTradeFile(name));
  EXPECT_TRUE(r.value) << name << ": " << r.error;
  return r.value ? *r.value : json::Value();
}

std::string enc(const trade::Listing& l) { return trade::encodeListing(l); }

TEST(ParseListing, RealReplyWithoutWhisperOrCharacter) {
  const json::Value reply = readReply("fetch.2026-01.json");
  const auto& results = reply["result"];
  // Stops the test here if the file could not be read, before results[0] is touched.
  ASSERT_EQ(results.size(), 20u);
  const trade::Listing first = trade::ParseListing(results[0]);
  EXPECT_EQ(enc(first),
            R"({"account":"joukerone#4206","amount":2,"character":"","currency":"regal","ilvl":50,)"
            R"("indexed":"2026-01-06T18:47:51Z","item_name":"Collector's Corsair Cap of Curvation",)"
            R"("online":false,"price_type":"~b/o","stack":1,"whisper":""})");
  for (const auto& r : results) {
    const trade::Listing l = trade::ParseListing(r);
    // Every listing encodes to the same eleven keys; an absent value is written as null or a
    // default and not left out.
    EXPECT_EQ(json::parseStrict(enc(l)).value->size(), 11u);
    EXPECT_TRUE(l.Price.Amount.is_number() || l.Price.Amount.is_null());
  }
}

TEST(ParseListing, RealReplyWithWhisper) {
  const json::Value reply = readReply("fetch.with-whisper.json");
  const trade::Listing l = trade::ParseListing(reply["result"][0]);
  EXPECT_EQ(l.Character, "Char1");
  EXPECT_EQ(l.Whisper, "@Char1 Hi, I would like to buy your item listed in Standard");
  EXPECT_TRUE(l.Online);  // {"league":"Standard"} counts as online
  EXPECT_EQ(l.ItemName, "Andvarius Gold Ring");
  EXPECT_EQ(l.Price.Currency, "divine");
}

TEST(ParseListing, DefaultsForMissingAndWrongTypes) {
  struct Case {
    const char* result;
    const char* expected;
  };
  // Fields of the wrong type fall back to their defaults, for example a price that is plain text
  // or a typeLine of 7. A stack size of 0 becomes 1 and "12" becomes 12, while an amount of "3"
  // and an ilvl of "x" pass through as text. Name and type line are joined by a space only when
  // both are there.
  const Case cases[] = {
      {"null",
       R"({"account":"","amount":null,"character":"","currency":null,"ilvl":null,"indexed":null,"item_name":"","online":false,"price_type":null,"stack":1,"whisper":""})"},
      {R"({"listing":{"price":"5 chaos","account":{"online":true}},"item":{"stackSize":0,"typeLine":7}})",
       R"({"account":"","amount":null,"character":"","currency":null,"ilvl":null,"indexed":null,"item_name":"","online":true,"price_type":null,"stack":1,"whisper":""})"},
      {R"({"listing":{"price":{"amount":12.50,"currency":"","type":""},"account":{"online":false,"name":5}},"item":{"name":"","typeLine":"Exalted Orb","stackSize":"12","ilvl":"x"}})",
       R"({"account":"","amount":12.5,"character":"","currency":null,"ilvl":"x","indexed":null,"item_name":"Exalted Orb","online":false,"price_type":null,"stack":12,"whisper":""})"},
      {R"({"listing":{"price":{"amount":"3"},"account":{"online":{"league":"x","status":"afk"}}},"item":{"name":"Mageblood","typeLine":"Belt"}})",
       R"({"account":"","amount":"3","character":"","currency":null,"ilvl":null,"indexed":null,"item_name":"Mageblood Belt","online":true,"price_type":null,"stack":1,"whisper":""})"},
  };
  for (const auto& c : cases) {
    auto r = json::parseReply(c.result);
    ASSERT_TRUE(r.value) << c.result;
    EXPECT_EQ(enc(trade::ParseListing(*r.value)), c.expected) << c.result;
  }
  // An amount no double holds goes to the page as its number text.
  json::Value price = json::Value::object({{"amount", json::numberText("1e999")}, {"currency", "exalted"}});
  json::Value huge = json::Value::object({{"listing", json::Value::object({{"price", price}})}});
  // 1e999 is beyond the range of a double, so it has to travel as text and come out unquoted,
  // still a JSON number.
  EXPECT_EQ(enc(trade::ParseListing(huge)),
            R"({"account":"","amount":1e999,"character":"","currency":"exalted","ilvl":null,"indexed":null,"item_name":"","online":false,"price_type":null,"stack":1,"whisper":""})");
}

}  // namespace
