/*
 * Runs TextToNumber over a table of accepted and refused texts, checking the verdict for each and
 * the number only where one is due.
 */
#include "core/text_number.h"

#include <gtest/gtest.h>

TEST(TextToNumber, AcceptsSpacesSignDecimalAndHexOnly) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Decimal digits may reach 2147483647 under either sign, so -2147483648 is refused although it
  // fits an int32_t. Hex digits fill all 32 bits instead, and $80000000 comes out as that very
  // number.
  const Case cases[] = {
      {"7", true, 7},
      {"  7", true, 7},
      {"+7", true, 7},
      {"-7", true, -7},
      {"007", true, 7},
      {"$0A", true, 10},
      {"$ff", true, 255},
      {"-$10", true, -16},
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", true, INT32_MIN},  // top bit set: negative
      {"$FFFFFFFF", true, -1},
      {"$000000000001", true, 1},  // leading zeros do not count
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"2147483648", false, 0},
      {"-2147483648", false, 0},
      {"99999999999", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"-$", false, 0},
      {"7 ", false, 0},  // a trailing space is not a digit
      {"x", false, 0},
      {"7x", false, 0},
      {"$G", false, 0},
      {"+-7", false, 0},
      {"$-7", false, 0},
      {"\t7", false, 0},  // only spaces are skipped
      {"12.5", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 12345, so a success that leaves the value unwritten shows up as a mismatch.
    int32_t value = 12345;
    bool ok = TextToNumber(c.text, &value);
    EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
    // After a refusal the value is not compared; callers can't rely on it from this test.
    if (ok && c.ok) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}
