// The readers of server answers and the guarded parser.

#include <pthread.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "api/json_fast.h"
#include "api/json_read.h"

namespace korvel {
namespace {

// The depth must not be negative, since the cast to std::size_t would wrap it to a huge length. A
// depth of 3 gives [[[]]], and 0 gives an empty text, which is no JSON.
std::string nested_arrays(int depth)
{
    return std::string(static_cast<std::size_t>(depth), '[')
           + std::string(static_cast<std::size_t>(depth), ']');
}

// {"a":{"a":...{"a":1}...}} with `depth` objects.
std::string nested_objects(int depth)
{
    // Each pass opens an object whose value is whatever comes next, so the innermost value is the
    // bare number 1: depth 2 gives {"a":{"a":1}}. Unlike nested_arrays, the deepest level
    // therefore holds a value, which matters to a reader that counts values as a level.
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "{\"a\":";
    }
    text += '1';
    text += std::string(static_cast<std::size_t>(depth), '}');
    return text;
}

// [{"id":0},{"id":1},...] with `count` records.
std::string list_of_records(int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        // The comma goes before each record but the first, so none trails at the end, which JSON
        // would refuse. A count of 0 gives [].
        text += (i == 0 ? "{\"id\":" : ",{\"id\":") + std::to_string(i) + '}';
    }
    return text + ']';
}

TEST(ParseJson, AcceptsJsonAndRefusesEverythingElse)
{
    struct Case {
        // A std::string with an explicit length, not a C string, so that the cases with a NUL byte
        // keep what follows it. In the first of them, 8 bytes of object, the NUL and 6 bytes of
        // tag make the 15.
        std::string text;
        bool accepted;
    };
    // Arrays and objects share one depth count: an array, an object and 62 arrays make 64 and
    // pass, while 63 inner arrays make 65 and fail. In the escaped backslash cases the quote after
    // it does close the string, so the brackets behind it count: 1 + 63 passes, 1 + 64 does not.
    // The record list opens 200000 objects but is just two levels deep, so a count that did not go
    // down at a closing bracket would refuse it.
    const Case cases[] = {
        {R"({"a": [1, 2.5, "x", null, true]})", true},
        {"[]", true},
        {"\"text\"", true},
        {"  42  ", true},
        {"", false},
        {"{", false},
        {"<html><body>404</body></html>", false},
        {R"({"a": 1} trailing)", false},
        // One bad byte in a text or a number beyond a double spoils no more than itself.
        {"\"\xff\xfe\"", true},
        {"1e99999", true},
        // Outside a text, a bad byte is still no JSON.
        {"{\"a\": 1}\xff", false},
        {"{\"a\": \xff}", false},
        {"[1e400x]", false},
        {nested_arrays(64), true},
        {nested_objects(64), true},
        {nested_arrays(65), false},
        {nested_objects(65), false},
        {nested_arrays(100), false},
        {"[{\"a\":" + nested_arrays(62) + "}]", true},
        {"[{\"a\":" + nested_arrays(63) + "}]", false},
        // Brackets inside strings are text, also after an escaped quote; an escaped
        // backslash ends nothing but itself.
        {"[\"" + std::string(100, '[') + "\"]", true},
        {"{\"\\\"{[\": \"\\\"" + std::string(100, '{') + "\"}", true},
        {"[\"\\\\\"," + nested_arrays(63) + "]", true},
        {"[\"\\\\\"," + nested_arrays(64) + "]", false},
        // A NUL byte is no end of the text.
        {std::string("{\"a\": 1}\0<html>", 15), false},
        {std::string("[1]\0", 4), false},
        {std::string("\"a\0\"", 4), false},
        // A long flat list of records, as a large tree payload holds.
        {list_of_records(200000), true},
    };
    for (const Case& c : cases) {
        // Cut to 80 characters because the record list runs to more than two million.
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(parse_json(c.text).has_value(), c.accepted);
    }
}

TEST(ParseJson, MendsBadBytesAndNumbersBeyondADouble)
{
    // One text holds each kind of mending beside values that must stay as they are. The 400 nines
    // lie far above the largest double, about 1.8e308, and so become null like 1e400. 1e-400 is
    // too small rather than too large and becomes 0.0, not null.
    const std::optional<json> value =
        parse_json("{\"name\": \"sw\xff-01\", \"v\": [1e400, -1e400, 2.5e3], \"big\": "
                   + std::string(400, '9') + ", \"tiny\": 1e-400, \"esc\": \"\\\"\xc3\xa5\"}");
    ASSERT_TRUE(value);
    // The stray byte 0xFF is replaced by U+FFFD, whose UTF-8 form is EF BF BD; the characters
    // around it stay.
    EXPECT_EQ((*value)["name"], "sw\xEF\xBF\xBD-01");
    EXPECT_EQ((*value)["v"], json::parse("[null, null, 2500.0]"));
    EXPECT_TRUE((*value)["big"].is_null());
    EXPECT_EQ((*value)["tiny"], 0.0);
    EXPECT_EQ((*value)["esc"], "\"\xc3\xa5");
}

// What Python's json.dumps writes for a name read with surrogateescape: half a surrogate
// pair, which is no character. It reads as U+FFFD, as an invalid byte does.
TEST(ParseJson, ReadsAnEscapeOfHalfASurrogatePairAsTheReplacementCharacter)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;
        std::optional<std::string> read; // the string read, nullopt: refused
    };
    const Case cases[] = {
        {R"("Stock\udcffholm")", "Stock" + fffd + "holm"},
        {R"("\ud800")", fffd},
        {R"("\uDBFF\u0041")", fffd + "A"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
        {R"("\ude00\ud83d")", fffd + fffd},
        {R"("\\udcff")", "\\udcff"},
        {R"("\u00e5\u0000")", std::string("\xC3\xA5\0", 3)},
        // Still no JSON: an escape without its four digits, or outside a string.
        {R"("\ud8")", std::nullopt},
        {R"("\udcfg")", std::nullopt},
        {R"(\udcff)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<json> value = parse_json(c.text);
        ASSERT_EQ(value.has_value(), c.read.has_value());
        if (value) {
            EXPECT_EQ(value->get<std::string>(), *c.read);
            EXPECT_NO_THROW((void)value->dump());
        }
    }
}

TEST(ParseJson, KeepsTheValueAndHonoursAnExplicitDepth)
{
    const std::optional<json> value = parse_json(R"({"n": 1, "l": ["x"]})");
    ASSERT_TRUE(value);
    // nlohmann turns a braced list of pairs that begin with a text into an object, and the inner
    // {"x"} into an array of one.
    EXPECT_EQ(*value, json({{"n", 1}, {"l", {"x"}}}));

    // The limit itself is still allowed: three levels pass at 3, four do not. A bare number opens
    // no level and passes at 0, where even an empty array is one too deep.
    EXPECT_TRUE(parse_json(nested_arrays(3), 3));
    EXPECT_FALSE(parse_json(nested_arrays(4), 3));
    EXPECT_TRUE(parse_json("7", 0));
    EXPECT_FALSE(parse_json("[]", 0));
}

// The fast reader of large answers reads by parse_json's rules: the same value where both
// read a text, refused where parse_json refuses it.
TEST(FastJson, ReadsWhatParseJsonReadsTheSameWay)
{
    struct Case {
        std::string text;
        bool fast; // whether FastJson reads it
    };
    const Case cases[] = {
        {R"({"a": [1, -2, 2.5, "x", null, true, false, {}, []], "b": {"c": "d"}})", true},
        {"  42  ", true},
        {"\"text\"", true},
        {R"({"big": 18446744073709551615, "low": -9223372036854775808, "zero": -0})", true},
        {R"({"f": 1.0, "g": -0.0, "h": 1e-400, "i": 12345678901234567890123.5})", true},
        // A key given twice: the later value, in nlohmann's DOM and in the copy made of it.
        {R"({"a": 1, "b": 2, "a": {"x": 3, "x": 4}})", true},
        {R"({"s": "\u00e5\ud83d\ude00\n\u0000end"})", true},
        // Mended first, as parse_json mends it.
        {"{\"name\": \"sw\xff-01\", \"v\": [1e400, -1e400], \"n\": " + std::string(400, '9') + "}",
         true},
        {R"({"a": "Stock\udcffholm", "b": ["\ud800", "\ud83d\ude00\ud800x"]})", true},
        {nested_arrays(64), true},
        {nested_arrays(65), false},
        // simdjson counts a value in an object one level deeper than parse_json does.
        {nested_objects(64), true},
        {nested_objects(63), true},
        {"\xEF\xBB\xBF{\"bom\": 1}", false},
        // Beyond 64 bits: a double, as nlohmann reads it.
        {R"({"id": 99999999999999999999, "n": [-9223372036854775809, 18446744073709551616]})",
         true},
        // Not JSON for either.
        {"", false},
        {"{", false},
        {R"({"a": 1} trailing)", false},
        {"{\"a\": 1}\xff", false},
        {R"({"a": tru})", false},
        {R"({"a": 01})", false},
        {"{\"a\": \"tab\there\"}", false},
        {nested_objects(65), false},
        {std::string("{\"a\": 1}\0", 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const std::shared_ptr<const FastJson> fast = FastJson::parse(c.text);
        const std::optional<json> reference = parse_json(c.text);
        EXPECT_EQ(fast != nullptr, c.fast);
        if (fast) {
            ASSERT_TRUE(reference);
            const json copy = jr::to_json(fast->root());
            EXPECT_EQ(copy, *reference);
            EXPECT_EQ(copy.dump(), reference->dump());
        }
    }
    EXPECT_TRUE(parse_json(R"({"id": 99999999999999999999})"));
}

// Every read form sees the same value, whichever reader made it.
TEST(FastJson, ValuesReadAsNlohmannsValues)
{
    const std::string text = R"({"a": [null, true, false, 0, 7, -7, 9223372036854775807,
        9223372036854775808, 0.0, 2.5, -1e300, "", "å", [], [0], {}, {"k": 1}]})";
    // simdjson elements are views into the parsed document, so this pointer has to live as long as
    // the elements read from it below.
    const std::shared_ptr<const FastJson> fast = FastJson::parse(text);
    ASSERT_TRUE(fast);
    const json reference = parse_json(text).value();
    const simdjson::dom::array elements = fast->root()["a"].get_array().value();
    // Walks the nlohmann array in step with the simdjson one; both keep the order of the text.
    std::size_t i = 0;
    for (const simdjson::dom::element element : elements) {
        SCOPED_TRACE(reference["a"][i].dump());
        const jr::Value mine = jr::value_of(element);
        const jr::Value theirs = jr::value_of(&reference["a"][i]);
        EXPECT_EQ(mine.kind, theirs.kind);
        EXPECT_EQ(jr::truthy(mine), jr::truthy(theirs));
        // The forms that take a json directly must agree with those that go through jr::Value.
        EXPECT_EQ(jr::truthy(mine), jr::truthy(reference["a"][i]));
        EXPECT_EQ(jr::whole_number(mine), jr::whole_number(theirs));
        EXPECT_EQ(jr::as_text(mine), jr::as_text(theirs));
        EXPECT_EQ(jr::as_text(mine), jr::as_text(reference["a"][i]));
        ++i;
    }
    // Without this count, a loop that ended early or never ran would pass unnoticed.
    EXPECT_EQ(i, 17U);
    // jr::member gives a null pointer for a missing member, and value_of turns such a pointer into
    // the kind absent.
    EXPECT_EQ(jr::value_of(nullptr).kind, jr::Value::Kind::absent);
}

// Threads that read answers end and leave the thread-key table usable: under mingw-w64 a
// thread-local object's destructor ran on storage already freed at the thread's end, and the
// fault left that table locked, so that the program did not end.
TEST(FastJson, ThreadsThatParsedEndCleanly)
{
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> readers;
        for (int i = 0; i < 8; ++i) {
            readers.emplace_back(
                [] { EXPECT_NE(FastJson::parse(R"({"a": [1, 2, 3]})"), nullptr); });
        }
        for (std::thread& reader : readers) {
            reader.join();
        }
    }
    // A new key takes the table's lock; it waits forever where a reader's end left it held.
    std::promise<void> made;
    std::future<void> done = made.get_future();
    std::thread([made = std::move(made)]() mutable {
        pthread_key_t key;
        if (pthread_key_create(&key, nullptr) == 0) {
            pthread_key_delete(key);
        }
        made.set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fputs("a thread's end left the thread-key table locked\n", stderr);
        std::fflush(stderr);
#ifdef _WIN32
        // An ordinary exit would wait on that lock too.
        TerminateProcess(GetCurrentProcess(), 1);
#endif
        std::_Exit(1);
    }
}

TEST(JsonRead, TruthinessOfEveryType)
{
    struct Case {
        json value;
        bool truthy;
    };
    // Texts and containers are judged by being empty or not, never by their content: "0", "false"
    // and [0] are all true.
    const Case cases[] = {
        {nullptr, false},
        {false, false},
        {true, true},
        {0, false},
        {-1, true},
        {std::uint64_t{0}, false},
        {std::uint64_t{18446744073709551615ULL}, true},
        {0.0, false},
        {0.25, true},
        {"", false},
        {"0", true},
        {"false", true},
        {json::array(), false},
        {json::array({0}), true},
        {json::object(), false},
        {json::object({{"a", 0}}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(jr::truthy(c.value), c.truthy);
        const json obj = {{"m", c.value}};
        EXPECT_EQ(jr::truthy(obj, "m"), c.truthy);
        // A falsy member that is there gives an optional holding false, not an empty optional.
        EXPECT_EQ(jr::presence(obj, "m"), std::optional<bool>(c.truthy));
    }
}

TEST(JsonRead, AbsentMembersAndNonObjects)
{
    const json obj = {{"present", 1}};
    // nlohmann's own at() throws on these types when given a key; the jr readers must answer as
    // for a missing member instead.
    const json not_objects[] = {nullptr, json::array({1}), "text", 5};

    EXPECT_EQ(jr::member(obj, "missing"), nullptr);
    ASSERT_NE(jr::member(obj, "present"), nullptr);
    // Comparing addresses shows that member points into obj and makes no copy, so the pointer is
    // good only while obj lives.
    EXPECT_EQ(jr::member(obj, "present"), &obj.at("present"));
    EXPECT_FALSE(jr::truthy(obj, "missing"));
    EXPECT_EQ(jr::presence(obj, "missing"), std::nullopt);
    for (const json& other : not_objects) {
        SCOPED_TRACE(other.dump());
        EXPECT_EQ(jr::member(other, "present"), nullptr);
        EXPECT_FALSE(jr::truthy(other, "present"));
        EXPECT_EQ(jr::presence(other, "present"), std::nullopt);
        EXPECT_EQ(jr::text_or(other, "present", "D"), "D");
        EXPECT_EQ(jr::id(other, "present"), std::nullopt);
        EXPECT_TRUE(jr::list(other, "present").empty());
    }
}

TEST(JsonRead, PresenceTellsAPresentNullFromAnAbsentMember)
{
    // jr::truthy answers false in both cases; presence is the reader to use where the difference
    // counts.
    const json problem = {{"handled", nullptr}};
    EXPECT_EQ(jr::presence(problem, "handled"), std::optional<bool>(false));
    EXPECT_EQ(jr::presence(problem, "acknowledged"), std::nullopt);
}

TEST(JsonRead, StrictFalseCountsOnlyFalse)
{
    // n, z and e are falsy for jr::truthy, yet none of them is the literal false.
    const json obj = {{"f", false}, {"n", nullptr}, {"z", 0}, {"e", ""}, {"t", true}};
    EXPECT_TRUE(jr::strict_false(obj, "f"));
    for (const char* key : {"n", "z", "e", "t", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(jr::strict_false(obj, key));
    }
}

TEST(JsonRead, TextOfAMember)
{
    struct Case {
        std::optional<json> value; // nullopt: the member is absent
        std::optional<std::string> as_text;
        std::string with_default;
        std::string or_default;
    };
    // The two defaults part at values that have a text but are falsy: "", 0 and false keep their
    // text in text_with_default and give "D" in text_or. Null and containers have no text, so both
    // fall back, even for a filled array, which is truthy.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "D", "D"},
        {nullptr, std::nullopt, "D", "D"},
        {"", "", "", "D"},
        {"text", "text", "text", "text"},
        {0, "0", "0", "D"},
        {-42, "-42", "-42", "-42"},
        {std::uint64_t{18446744073709551615ULL}, "18446744073709551615", "18446744073709551615",
         "18446744073709551615"},
        {2.5, "2.5", "2.5", "2.5"},
        {false, "false", "false", "D"},
        {true, "true", "true", "true"},
        {json::array(), std::nullopt, "D", "D"},
        {json::array({"x"}), std::nullopt, "D", "D"},
        {json::object({{"a", 1}}), std::nullopt, "D", "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        const json obj = c.value ? json{{"m", *c.value}} : json::object();
        if (c.value) {
            EXPECT_EQ(jr::as_text(*c.value), c.as_text);
        }
        EXPECT_EQ(jr::text_with_default(obj, "m", "D"), c.with_default);
        EXPECT_EQ(jr::text_or(obj, "m", "D"), c.or_default);
    }
}

TEST(JsonRead, WholeNumbersAndIds)
{
    struct Case {
        std::optional<json> value; // nullopt: the member is absent
        std::optional<std::int64_t> number;
    };
    // The stored type decides, not the value: 5.0 and "5" are no whole numbers here. 2^63 fits the
    // unsigned type but not std::int64_t, and gives nothing rather than wrapping to a negative id.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {nullptr, std::nullopt},
        {0, 0},
        {17, 17},
        {-3, -3},
        {std::int64_t{9223372036854775807LL}, 9223372036854775807LL},
        {std::uint64_t{9223372036854775808ULL}, std::nullopt},
        {5.0, std::nullopt},
        {"5", std::nullopt},
        {true, std::nullopt},
        {json::array({5}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value->dump() : "absent");
        const json obj = c.value ? json{{"m", *c.value}} : json::object();
        EXPECT_EQ(jr::id(obj, "m"), c.number);
        // -99 is none of the numbers above, so the default cannot be mistaken for a value that was
        // read.
        EXPECT_EQ(jr::int_with_default(obj, "m", -99), c.number.value_or(-99));
    }
}

TEST(JsonRead, ListAndObjectDefaultsForEveryWrongType)
{
    // The extra pair of braces makes hosts an array holding one object, while summary is the
    // object itself.
    const json payload = {
        {"hosts", {{{"id", 1}}}},
        {"summary", {{"ok", 3}}},
        {"text", "not a list"},
        {"null", nullptr},
        {"number", 4},
    };
    // The same address means the payload's own member is returned by reference, so the result must
    // not outlive the payload.
    EXPECT_EQ(&jr::list(payload, "hosts"), &payload.at("hosts"));
    EXPECT_EQ(&jr::object(payload, "summary"), &payload.at("summary"));
    for (const char* key : {"summary", "text", "null", "number", "absent"}) {
        SCOPED_TRACE(key);
        // The type is checked as well, because empty() is also true of null and of an empty
        // object.
        EXPECT_TRUE(jr::list(payload, key).is_array());
        EXPECT_TRUE(jr::list(payload, key).empty());
    }
    for (const char* key : {"hosts", "text", "null", "number", "absent"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(jr::object(payload, key).is_object());
        EXPECT_TRUE(jr::object(payload, key).empty());
    }
}

TEST(JsonRead, IdTextWritesDecimalOrTheNullMarker)
{
    // 0 is an id like others and is written as such; the marker stands for a missing id, as when
    // jr::id meets a null member.
    EXPECT_EQ(jr::id_text(0), "0");
    EXPECT_EQ(jr::id_text(12345), "12345");
    EXPECT_EQ(jr::id_text(-7), "-7");
    EXPECT_EQ(jr::id_text(std::nullopt), "-");
    EXPECT_EQ(jr::id_text(jr::id(json{{"plugin_id", nullptr}}, "plugin_id")), "-");
}

} // namespace
} // namespace korvel
