/*
 * Tests the XML writer and reader helpers: element trees built with the AeXMLElement calls,
 * attribute escaping and its 250-byte cut, replacement of bytes XML 1.0 cannot hold, escaped
 * appends to an AeArray (also when allocation fails), the document declaration, and navigation
 * among children. Each test builds nodes with Element, writes them through Serialize, and destroys
 * the tree from its root node, which also frees every child added to it. Because Serialize
 * compares the written length with AeXMLNodeGetSize, every serialization in the file also checks
 * the size computation.
 */
#include "agent/xml/AeXML.h"

#include <gtest/gtest.h>

#include "agent/os/AeOS.h"

#include <string>

namespace {

// Writes the node into a fresh array and copies exactly iCount bytes, so embedded bytes survive.
// It then fails the test if AeXMLNodeGetSize differs from that byte count, and frees the array
// before returning the copy.
std::string Serialize(AeXMLElement* e) {
    AeArray* a = AeXMLNodeToBuffer(&e->node);
    std::string s(a->pData, static_cast<size_t>(a->iCount));
    EXPECT_EQ(static_cast<int32_t>(s.size()), AeXMLNodeGetSize(&e->node)) << s;
    AeArrayDestroy(a);
    return s;
}

// A nonzero empty flag gives the self-closing form; the third block of the first test shows that
// such an element's children are then not written at all.
AeXMLElement* Element(const char* name, int empty) {
    AeXMLElement* e = AeXMLElementNew();
    AeXMLElementSetName(e, name);
    e->bEmpty = empty;
    return e;
}

TEST(AeXML, SizesAreExactForTheSerializedForm) {
    AeXMLElement* pi = Element("Pi", 1);
    AeXMLElementAddAttribute(pi, "t", "x");
    EXPECT_EQ(Serialize(pi), "<Pi t=\"x\"/>");
    // The count is taken byte by byte: "<Pi" is 3, " t=" is 3, "\"x\"" is 3 and "/>" is 2, which
    // makes 11.
    EXPECT_EQ(AeXMLNodeGetSize(&pi->node), 11);
    AeXMLNodeDestroy(&pi->node);

    AeXMLElement* de = Element("De", 0);
    EXPECT_EQ(Serialize(de), "<De></De>");
    // A non-empty element with no children still writes both tags: "<De>" and "</De>" give 4 + 5 =
    // 9 bytes.
    EXPECT_EQ(AeXMLNodeGetSize(&de->node), 9);
    AeXMLElement* child = AeXMLElementAddElement(de, "Da", 0);
    AeXMLElementAddText(child, "a<b", 3);  // text nodes are written unchanged
    AeXMLElementAddElement(de, "Ds", 1);
    EXPECT_EQ(Serialize(de), "<De><Da>a<b</Da><Ds/></De>");
    AeXMLNodeDestroy(&de->node);

    AeXMLElement* ignored = Element("X", 1);
    AeXMLElementAddText(ignored, "children of an empty element are not written", 44);
    EXPECT_EQ(Serialize(ignored), "<X/>");
    AeXMLNodeDestroy(&ignored->node);

    AeXMLElement* noName = Element("A", 1);
    // A null name, a null value or zero-length text is refused with nullptr and adds nothing, as
    // the serialization after these calls shows.
    EXPECT_EQ(AeXMLElementAddAttribute(noName, nullptr, "v"), nullptr);
    EXPECT_EQ(AeXMLElementAddAttribute(noName, "n", nullptr), nullptr);
    EXPECT_EQ(AeXMLElementAddText(noName, "", 0), nullptr);
    EXPECT_EQ(Serialize(noName), "<A/>");
    AeXMLNodeDestroy(&noName->node);
}

TEST(AeXML, AttributeValuesAreEscapedAndCutWhole) {
    std::string utf8Euros;
    for (int i = 0; i < 100; ++i)
        utf8Euros += "\xe2\x82\xac";  // three bytes each
    struct {
        const char* name;
        std::string value;
        std::string written;
    } cases[] = {
        {"the five specials", "<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
        {"300 letters keep 250", std::string(300, 'a'), std::string(250, 'a')},
        {"100 ampersands keep 50 whole entities", std::string(100, '&'),
         [] {
             std::string s;
             for (int i = 0; i < 50; ++i)
                 s += "&amp;";
             return s;
         }()},
        {"an entity is never split", std::string(248, 'a') + "&b", std::string(248, 'a')},
        {"an entity that ends at 250 stays", std::string(245, 'a') + "&b",
         std::string(245, 'a') + "&amp;"},
        {"a UTF-8 character is never split", utf8Euros, utf8Euros.substr(0, 249)},
        {"UTF-8 after 249 letters is left out", std::string(249, 'a') + "\xc3\xa9",
         std::string(249, 'a')},
        {"a stray continuation byte is one replacement", "\x82x", "\xef\xbf\xbdx"},
        {"a replacement is never split", std::string(248, 'a') + "\x01", std::string(248, 'a')},
    };
    for (const auto& c : cases) {
        AeXMLElement* e = Element("E", 1);
        ASSERT_NE(AeXMLElementAddAttribute(e, "v", c.value.c_str()), nullptr) << c.name;
        EXPECT_EQ(Serialize(e), "<E v=\"" + c.written + "\"/>") << c.name;
        // The 250-byte bound holds for the stored value itself, not only for what is written out.
        EXPECT_LE(strlen(e->pFirstAttribute->pValue), 250u) << c.name;
        AeXMLNodeDestroy(&e->node);
    }
}

// Whatever bytes a value holds, the document stays well-formed XML 1.0: every character XML
// does not allow, and every ill-formed UTF-8 part, is written as U+FFFD.
TEST(AeXML, CharactersXMLDoesNotAllowBecomeTheReplacementCharacter) {
    // These are the three UTF-8 bytes of U+FFFD. A rejected multi-byte form becomes one
    // replacement per byte (the surrogate gives three), while a sequence cut off before its end
    // becomes a single replacement ("\xe2\x82" then "x" gives r + "x").
    const std::string r = "\xef\xbf\xbd";
    struct {
        const char* name;
        std::string value;
        std::string written;
    } cases[] = {
        {"tab, line feed, carriage return stay", "a\tb\nc\rd", "a\tb\nc\rd"},
        {"NUL-free control bytes", "a\x01\x08\x0b\x0c\x1f\x7f", "a" + r + r + r + r + r + "\x7f"},
        {"two, three and four bytes stay", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"the last character stays", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", r + r},
        {"a surrogate", "\xed\xa0\x80", r + r + r},
        {"an overlong slash", "\xc0\xaf", r + r},
        {"an overlong three-byte form", "\xe0\x80\xaf", r + r + r},
        {"past U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
        {"a cut-off sequence, then a letter", "\xe2\x82x", r + "x"},
        {"a cut-off sequence at the end", "ab\xf0\x9f\x98", "ab" + r},
        {"a byte that starts nothing", "\xff\xfe", r + r},
        {"escaping goes on after a replacement", "\x01<", r + "&lt;"},
    };
    // Each case goes through both paths: as a stored attribute and through AeXMLEscape directly.
    // The outputs must be equal, so the 250-byte cut never takes effect here, and a return of 1
    // means the whole text was escaped.
    for (const auto& c : cases) {
        AeXMLElement* e = Element("E", 1);
        ASSERT_NE(AeXMLElementAddAttribute(e, "v", c.value.c_str()), nullptr) << c.name;
        EXPECT_EQ(Serialize(e), "<E v=\"" + c.written + "\"/>") << c.name;
        AeXMLNodeDestroy(&e->node);
        AeArray* text = AeArrayNew(1);
        ASSERT_EQ(AeXMLEscape(c.value.data(), static_cast<int32_t>(c.value.size()), text), 1);
        EXPECT_EQ(std::string(AeArrayGet(text), static_cast<size_t>(AeArrayCount(text))), c.written)
            << c.name;
        AeArrayDestroy(text);
    }
}

// Escaping appends after what the output holds, however the text mixes plain bytes, entities
// (more than the room first made for them) and characters that are not ASCII; out of memory it
// leaves the output as it was.
TEST(AeXML, EscapingAppendsWholeTextsOfEveryMixture) {
    // Eighty input bytes grow to 200 written bytes, since each "<" takes five bytes as "&lt;".
    std::string manyEntities, manyWritten;
    for (int i = 0; i < 40; ++i) {
        manyEntities += "a<";
        manyWritten += "a&lt;";
    }
    const std::string letters(3000, 'x');
    struct {
        const char* name;
        std::string value;
        std::string written;
    } cases[] = {
        {"plain", "0.5=12&", "0.5=12&amp;"},
        {"entities past the first room", manyEntities, manyWritten},
        {"UTF-8 after ASCII", "ab\xc3\xa9&\x01", "ab\xc3\xa9&amp;\xef\xbf\xbd"},
        {"a long text, then an entity", letters + "\"", letters + "&quot;"},
    };
    for (const auto& c : cases) {
        AeArray* text = AeArrayNew(1);
        ASSERT_EQ(AeXMLAppend(text, "<v>", 3), 1);
        ASSERT_EQ(AeXMLEscape(c.value.data(), static_cast<int32_t>(c.value.size()), text), 1);
        // Reading the array as a C string expects the output to stay NUL-terminated after the
        // escaped text, and the text is expected after the "<v>" already in it.
        EXPECT_EQ(std::string(AeArrayGet(text)), "<v>" + c.written) << c.name;
        AeArrayDestroy(text);
    }
    for (const auto& c : cases) {
        // Allocation failure is armed from nth (1 or 2) only around the escape call and cleared
        // before the output is read. Clearing it first keeps the failure away from the checks and
        // the cleanup that follow.
        for (long nth = 1; nth <= 2; ++nth) {
            AeArray* text = AeArrayNew(1);
            ASSERT_EQ(AeXMLAppend(text, "<v>", 3), 1);
            AeSetAllocFailure(nth, 0);
            int ok = AeXMLEscape(c.value.data(), static_cast<int32_t>(c.value.size()), text);
            AeSetAllocFailure(0, 0);
            std::string now(AeArrayGet(text));
            // Either the escape succeeds and the whole text is there, or it fails and the output
            // is exactly "<v>" again; a partial append fails this check.
            EXPECT_TRUE(ok ? now == "<v>" + c.written : now == "<v>") << c.name << " " << nth;
            AeArrayDestroy(text);
        }
    }
}

// An attribute appended to a text is written as the element's attribute of the same value.
TEST(AeXML, AppendedAttributesMatchStoredOnes) {
    // The values cover an entity, a 300-byte cut, a cut between whole entities and a replaced
    // control byte. AeXMLAppendAttribute must escape and cut exactly as a stored attribute is
    // written, so both strings compare equal.
    for (const std::string& value :
         {std::string("t&1"), std::string(300, 'a'), std::string(100, '&'), std::string("\x01")}) {
        AeArray* text = AeArrayNew(1);
        ASSERT_EQ(AeXMLAppend(text, "<E", 2), 1);
        ASSERT_EQ(AeXMLAppendAttribute(text, "v", value.c_str()), 1);
        ASSERT_EQ(AeXMLAppend(text, "/>", 2), 1);
        AeXMLElement* e = Element("E", 1);
        ASSERT_NE(AeXMLElementAddAttribute(e, "v", value.c_str()), nullptr);
        EXPECT_EQ(std::string(AeArrayGet(text)), Serialize(e)) << value;
        AeXMLNodeDestroy(&e->node);
        AeArrayDestroy(text);
    }
}

TEST(AeXML, DocumentStartsWithTheBareDeclaration) {
    AeXMLDocument* d = AeXMLDocumentNew();
    d->pRoot = Element("MtMessage", 0);
    AeXMLElementAddAttribute(d->pRoot, "id", "7");
    AeArray* out = AeArrayNew(1);
    ASSERT_EQ(AeXMLDocumentWrite(d, out), 1);
    // The declaration carries no attributes, and a non-empty root writes its closing tag even with
    // no children. AeXMLDocumentSize must equal the written byte count.
    EXPECT_STREQ(out->pData, "<?xml ?><MtMessage id=\"7\"></MtMessage>");
    EXPECT_EQ(AeXMLDocumentSize(d), out->iCount);
    AeArrayDestroy(out);
    AeXMLDocumentDestroy(d);
}

// Text nodes sit before and between the child elements, so FirstChild and NextSibling must step
// over them. AeXMLElementText returns the element's own text, "t" here, not a child's. ChildText
// gives nullptr for a child that holds no text.
TEST(AeXML, NavigationSkipsTextNodesAndComparesAsStated) {
    AeXMLElement* root = Element("Root", 0);
    AeXMLElementAddText(root, "t", 1);
    AeXMLElement* a = AeXMLElementAddElement(root, "Status", 0);
    AeXMLElementAddText(a, "0", 1);
    AeXMLElementAddText(root, "u", 1);
    AeXMLElement* b = AeXMLElementAddElement(root, "Inst", 1);
    AeXMLElementAddRawAttribute(b, "intv", "60");
    EXPECT_EQ(AeXMLElementFirstChild(root), a);
    EXPECT_EQ(AeXMLElementNextSibling(a), b);
    EXPECT_EQ(AeXMLElementNextSibling(b), nullptr);
    EXPECT_EQ(AeXMLElementFindChild(root, "Inst"), b);
    EXPECT_EQ(AeXMLElementFindChild(root, "inst"), nullptr);  // names are case-sensitive
    EXPECT_STREQ(AeXMLElementChildText(root, "Status"), "0");
    EXPECT_EQ(AeXMLElementChildText(root, "Inst"), nullptr);
    EXPECT_STREQ(AeXMLElementText(root), "t");
    EXPECT_STREQ(AeXMLElementAttributeValue(b, "INTV"), "60");  // attributes are not
    EXPECT_EQ(AeXMLElementAttributeValue(b, "url"), nullptr);
    AeXMLNodeDestroy(&root->node);
}

}  // namespace
