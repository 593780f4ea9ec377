// PObject: kinds, forgiving readers, auto-creating writers, deep copies, and the log rendering
// (with secret values hidden).
#include "wire/pobject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

// Checks four views of one object against a table: its kind, emptiness, container and primitive.
// Emptiness is not the same as being null or zero: integer 0 counts as non-empty, while an empty
// string, map or array counts as empty.
TEST(PObjectTest, KindTestsAndEmptiness) {
    PObject::binary_type slice_without_path;
    // Only the offset is set here, because a slice's emptiness is expected to follow its path and
    // not its numbers.
    slice_without_path.offset = 5;
    PObject::binary_type slice_with_path;
    slice_with_path.path = "/x";

    PObject null_obj;
    PObject integer_zero(PObject::integer_type{0});
    PObject empty_string("");
    PObject text("t");
    PObject empty_map;
    // The bare call is made for its side effect: asMap() on a non-const null object turns it into
    // an empty map. The asArray() call below does the same for an array.
    empty_map.asMap();
    PObject empty_array;
    empty_array.asArray();
    PObject empty_slice;
    empty_slice = slice_without_path;
    PObject slice;
    slice = slice_with_path;

    struct Case {
        const char* name;
        // A reference, so the checks run on the objects above and not on copies of them. Those
        // objects must outlive the table.
        const PObject& obj;
        int type;
        bool empty;
        bool container;
        bool primitive;
    };
    const Case cases[] = {
        {"null", null_obj, PObject::TYPE_NULL, true, false, false},
        {"integer 0", integer_zero, PObject::TYPE_INTEGER, false, false, true},
        {"empty string", empty_string, PObject::TYPE_STRING, true, false, true},
        {"string", text, PObject::TYPE_STRING, false, false, true},
        {"empty map", empty_map, PObject::TYPE_MAP, true, true, false},
        {"empty array", empty_array, PObject::TYPE_ARRAY, true, true, false},
        {"slice offset 5 no path", empty_slice, PObject::TYPE_BINARY, true, false, true},
        {"slice with path", slice, PObject::TYPE_BINARY, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.obj.getType(), c.type);
        EXPECT_EQ(c.obj.isEmpty(), c.empty);
        EXPECT_EQ(c.obj.isContainer(), c.container);
        EXPECT_EQ(c.obj.isPrimitive(), c.primitive);
    }
}

TEST(PObjectTest, ConstReadOfMissingMembersAddsNothing) {
    PObject obj;
    obj["present"] = "v";
    // The const reference selects the const overloads, which read without creating. The same
    // expressions on obj itself would add members.
    const PObject& view = obj;

    // The lookup goes on through a member that does not exist: the first step gives a null object,
    // the second does so again, and its text is empty.
    EXPECT_EQ(view["missing"]["deeper"].asString(), ustring(""));
    EXPECT_TRUE(view["missing"].isNull());
    // Addresses are compared, not values, to show that a failed const read hands out the one
    // shared empty object of the requested kind.
    EXPECT_EQ(&view["missing"], &PObject::empty_object);
    EXPECT_EQ(&view["present"].asMap(), &PObject::empty_map);
    EXPECT_EQ(&view.asArray(), &PObject::empty_array);
    EXPECT_EQ(&view.asBinary(), &PObject::empty_binary);
    // Still one member after all the lookups above, so none of them inserted "missing".
    EXPECT_EQ(view.asMap().size(), 1u);
    EXPECT_FALSE(view.hasMember("missing"));
    EXPECT_TRUE(view.hasMember("present"));
}

TEST(PObjectTest, WritingAMemberTurnsAnyKindIntoAMap) {
    PObject obj(PObject::integer_type{7});
    // Indexing alone, with no assignment, is enough to drop the integer 7, turn the object into a
    // map and insert a null member under "k".
    obj["k"];
    ASSERT_TRUE(obj.isMap());
    EXPECT_EQ(obj.asMap().size(), 1u);
    EXPECT_TRUE(obj["k"].isNull());

    PObject nested;
    // Both levels are created on the way: nested becomes a map, then its new null member "a"
    // becomes one too.
    nested["a"]["b"] = 5;
    EXPECT_EQ(nested["a"]["b"].asUInt64(), 5u);
    EXPECT_TRUE(nested["a"].isMap());
}

TEST(PObjectTest, IntegerReadersSeeAllSixtyFourBits) {
    PObject obj;
    obj = -1; // a 32-bit int, sign-extended
    EXPECT_EQ(obj.asUInt64(), UINT64_MAX);
    EXPECT_EQ(obj.asInt64(), -1);
    EXPECT_EQ(obj.asInt32(), -1);
    EXPECT_EQ(obj.asUInt32(), 4294967295u);
    EXPECT_EQ(obj.asUInt16(), 65535u);
    EXPECT_EQ(obj.asInt8(), -1);
    // The text is the full 64-bit value, never only the low 32 bits.
    EXPECT_EQ(obj.asString(), ustring("18446744073709551615"));

    // This is 2 to the power 32, one above the 32-bit range: the text keeps the whole number,
    // while the low 32 bits read back as 0.
    obj = PObject::integer_type{4294967296u};
    EXPECT_EQ(obj.asString(), ustring("4294967296"));
    EXPECT_EQ(obj.asUInt32(), 0u);

    // An unsigned 32-bit value is widened with zeros, unlike the int -1 above, so its upper half
    // stays clear.
    obj = 4294967295u;
    EXPECT_EQ(obj.asUInt64(), 4294967295u);
    obj = true;
    EXPECT_EQ(obj.asUInt64(), 1u);
    obj = "12";
    EXPECT_EQ(obj.asUInt64(), 0u); // no parsing: a string is not an integer
}

// Strings are judged by whether they are empty and not by their text, so "0" is true. Integers are
// true when non-zero, and null and the empty map are false.
TEST(PObjectTest, AsBoolFollowsKind) {
    PObject empty_map;
    empty_map.asMap();
    struct Case {
        const char* name;
        // Held by value, unlike the reference in the first test, because most rows are built from
        // temporaries.
        PObject obj;
        bool expected;
    };
    const Case cases[] = {
        {"string 0", PObject("0"), true}, {"empty string", PObject(""), false},
        {"integer 0", PObject(0), false}, {"integer 2", PObject(2), true},
        {"null", PObject(), false},       {"empty map", empty_map, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.obj.asBool(), c.expected);
    }
}

TEST(PObjectTest, CopiesAreDeep) {
    PObject original;
    original["list"].asArray().push_back(PObject("one"));
    original["map"]["x"] = 1;

    // The copy is changed in both an array and a nested map. Sharing either container would show
    // up in the original as a second list entry or as x equal to 2.
    PObject copy(original);
    copy["list"].asArray().push_back(PObject("two"));
    copy["map"]["x"] = 2;

    EXPECT_EQ(original["list"].asArray().size(), 1u);
    EXPECT_EQ(original["map"]["x"].asUInt64(), 1u);
    EXPECT_NE(copy, original);
    copy = original;
    EXPECT_EQ(copy, original);
}

TEST(PObjectTest, AssigningFromOwnMemberIsSafe) {
    PObject obj;
    obj["child"]["grand"] = "g";
    obj["other"] = 1;
    // An independent copy taken before the assignment, since obj["child"] no longer exists once
    // obj has been replaced.
    const PObject expected = obj["child"];

    // The source lives inside the destination. Releasing the old map before the child's value is
    // secured would destroy what is being copied. "other" must be gone afterwards.
    obj = obj["child"];
    EXPECT_EQ(obj, expected);

    // The same through copy(), through the map reader, and through a move of a member.
    PObject again;
    again["child"]["grand"] = "g";
    again.copy(again["child"]);
    EXPECT_EQ(again, expected);

    PObject by_map;
    by_map["inner"]["grand"] = "g";
    // asMap() returns a reference into by_map's own tree, so this overload faces the same overlap
    // with a bare map as its source.
    by_map = by_map["inner"].asMap();
    EXPECT_EQ(by_map, expected);

    PObject moved;
    moved["child"]["grand"] = "g";
    moved = std::move(moved["child"]);
    EXPECT_EQ(moved, expected);

    PObject self("s");
    const PObject& alias = self;
    // Source and destination are the very same object here, and the text must survive.
    self = alias;
    EXPECT_EQ(self.asString(), ustring("s"));
}

TEST(PObjectTest, SwapExchangesKindAndValue) {
    PObject a("text");
    PObject b(42);
    a.swap(b);
    EXPECT_EQ(a.asUInt64(), 42u);
    EXPECT_EQ(b.asString(), ustring("text"));
    a.clear();
    EXPECT_TRUE(a.isNull());
}

TEST(PObjectTest, IndexByPosition) {
    PObject map;
    map["b"] = 2;
    map["a"] = 1;
    const PObject& view = map;
    // The explicit size_t picks the lookup by position over the one by key. "b" was inserted
    // first, yet "a" with value 1 comes at position 0.
    EXPECT_EQ(view[size_t{0}].asUInt64(), 1u); // key order
    EXPECT_EQ(view[size_t{1}].asUInt64(), 2u);
    EXPECT_TRUE(view[size_t{2}].isNull());
    EXPECT_EQ(map[size_t{1}].asUInt64(), 2u);
    // Past the end, the non-const form throws where the const form above returns null, so a
    // position never creates a member.
    EXPECT_THROW(map[size_t{2}], std::out_of_range);

    PObject array;
    array.asArray().push_back(PObject("x"));
    const PObject& array_view = array;
    EXPECT_EQ(array_view[size_t{0}].asString(), ustring("x"));
    EXPECT_TRUE(array_view[size_t{1}].isNull());
    // Position 0 exists in this array and the const view finds it, but the non-const form throws
    // for an array all the same.
    EXPECT_THROW(array[size_t{0}], std::out_of_range);
}

TEST(PObjectTest, RenderingForLogs) {
    PObject::binary_type slice;
    slice.offset = 1;
    // The largest 64-bit value, so a signed or narrowed conversion while rendering would change
    // the expected text.
    slice.length = 18446744073709551615u;
    slice.path = "/p";

    PObject obj;
    obj["b"].asArray().push_back(PObject());
    obj["b"].asArray().push_back(PObject(PObject::integer_type{4294967296u}));
    obj["a"] = "say \"hi\"";
    obj["c"] = slice;
    obj["d"].asMap();
    obj["e"].asArray();

    // Members come out in key order, not insertion order. Quotes inside a text are kept as they
    // are, and a slice shows its three fields without quoted names.
    EXPECT_EQ(obj.toString(), ustring("{\"a\": \"say \"hi\"\", \"b\": [null, 4294967296], "
                                      "\"c\": {offset: 1, length: 18446744073709551615, "
                                      "path: \"/p\"}, \"d\": {}, \"e\": []}"));
}

TEST(PObjectTest, RenderingHidesSecretValuesAtAnyDepth) {
    PObject obj;
    obj["user"] = "bob";
    obj["password"] = "hunter2";
    obj["conn"]["proxy_password"] = "pp";
    obj["conn"]["session_id"] = 12; // an identifier, not a secret
    obj["list"].asArray().push_back(PObject());
    // The list entry was pushed as null and becomes a map through this first write.
    obj["list"].asArray()[0]["_session"] = "s3ss";
    // The secret key holds a map here, so the whole subtree must be replaced by *** and not just a
    // plain text value.
    obj["list"].asArray()[0]["IPC_TOKEN"]["nested"] = "deep";

    const std::string text = obj.toString().str();
    // "pp" is searched with its closing quote, as it would end a rendered text value.
    for (const char* secret : {"hunter2", "pp\"", "s3ss", "deep"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    // Upper-case letters sort before the underscore, which puts IPC_TOKEN ahead of _session.
    EXPECT_EQ(text, "{\"conn\": {\"proxy_password\": ***, \"session_id\": 12}, "
                    "\"list\": [{\"IPC_TOKEN\": ***, \"_session\": ***}], "
                    "\"password\": ***, \"user\": \"bob\"}");
}

TEST(PObjectTest, RenderingEscapesControlCharactersInKeysTextsAndPaths) {
    // A peer's text must not end the log line it is rendered into, nor forge the next one.
    PObject::binary_type slice;
    slice.path = "/in\rx";
    PObject obj;
    obj["action"] = "get_status\n[ERROR] forged";
    // The explicit length of 3 keeps the zero byte and the "b" after it. Built from the bare
    // literal, the string would end after "a".
    obj["k\ney"] = std::string("a\0b", 3);
    obj["p"] = slice;

    const std::string text = obj.toString().str();
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    // The doubled backslashes stand for visible escape sequences in the output: a newline becomes
    // a backslash and "n", the zero byte becomes \x00.
    EXPECT_EQ(text, "{\"action\": \"get_status\\n[ERROR] forged\", \"k\\ney\": \"a\\x00b\", "
                    "\"p\": {offset: 0, length: 0, path: \"/in\\rx\"}}");
}

TEST(PObjectTest, SecretKeyList) {
    struct Case {
        const char* key;
        bool secret;
    };
    const Case cases[] = {
        // The named keys, whatever their case and with the wire's optional "_".
        {"password", true},
        {"passwd", true},
        {"proxy_password", true},
        {"session", true},
        {"token", true},
        {"ipc_token", true},
        {"Password", true},
        {"_password", true},
        {"_resume_token", true},
        {"user_password", true},
        {"user_proxy_pass", true},
        // Names that only look alike.
        {"session_id", false},
        {"tokens", false},
        {"user", false},
        {"", false},
        {"_", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The false rows show that containing a secret word is not enough: "tokens" and
        // "session_id" stay readable, while prefixed names such as "user_password" are hidden.
        EXPECT_EQ(PObject::isSecretKey(c.key), c.secret);
    }
}

} // namespace
