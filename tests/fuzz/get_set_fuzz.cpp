// Fuzz target: any bytes as the working document, read and changed with fuzzed names. The input
// is "section\nkey\nvalue\n" and then the document's bytes.
//
// Get and Set never crash and pass failures on under their own names; a file is only ever
// rewritten by a Set that says so, and then it loads again and gives back the value set. Both
// answer as the same work on a loaded tree does, refuse the documents it refuses, and a Set
// saves the bytes its save writes.
#include <cstdint>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "document/section_list.h"
#include "document/xml_document.h"
#include "fuzz/fuzz_support.h"
#include "platform/error.h"
#include "values/modGetSetXML.h"
#include "values/tree_reference.h"

namespace {

using velmora::fuzz::check;
using velmora::xml::Document;
using velmora::xml::Node;
using velmora::xml::NodeList;

// Cannot be a value: XML cannot carry it.
const std::string kDefault = "\x01";

struct Input {
    std::string section, key, value;
    std::string_view document;
};

Input split(std::string_view bytes) {
    Input in;
    for (std::string* part : {&in.section, &in.key, &in.value}) {
        size_t end = bytes.find('\n');
        *part = bytes.substr(0, end);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    in.document = bytes;
    return in;
}

// Whether every Section the search reads, and every Key it may match, has its name apart from
// what it holds: only then can a changed value not change a name the search compares.
bool namesApart(const Document& d) {
    if (!d.raw() || d.raw()->intSubset)  // a DTD may make a blank value ignorable
        return false;
    NodeList sections = d.selectNodes(velmora::sectionlist::kSectionPath);
    for (long i = 0; i < sections.length(); ++i) {
        Node s = sections.item(i);
        if (s.childNodes().length() < 2)
            return false;
        NodeList entries = s.lastChild().childNodes();
        for (long k = 0; k < entries.length(); ++k) {
            Node e = entries.item(k);
            if (e.isElement() && e.nodeName() == velmora::sectionlist::kKey &&
                (e.childNodes().length() < 2 || !e.lastChild().isElement()))
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in = split(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string path = (velmora::fuzz::scratchDir() / "doc.xml").string();
    const std::string treePath = (velmora::fuzz::scratchDir() / "tree.xml").string();
    velmora::fuzz::writeFile(path, in.document);
    velmora::fuzz::writeFile(treePath, in.document);

    velmora::test::TreeAnswer tree = velmora::test::treeGet(treePath, in.section, in.key);
    try {
        std::string got = modGetSetXML::Get_XML_Value(path, in.section, in.key, kDefault);
        check(!got.empty(), "Get returned nothing, not even the default");
        check(tree.failure == 0, "Get gave a value where the tree fails",
              std::to_string(tree.failure));
        check(got == (tree.value.empty() ? kDefault : tree.value), "Get differs from the tree",
              got + "\n" + tree.value);
        check(
            velmora::values::getValue(path, in.section, in.key).refusal.has_value() == tree.refused,
            "Get refuses otherwise than the tree");
    } catch (const velmora::Error& e) {
        check(e.source() == "Get_XML_Value", "Get passed on a failure under another name",
              e.source());
        check(e.number() == tree.failure, "Get fails otherwise than the tree", e.description());
    }
    check(!modGetSetXML::documentHeld(), "Get kept its document");
    check(velmora::fuzz::readFile(path) == in.document, "Get changed the file");

    bool set = false;
    long failure = 0;
    tree = velmora::test::treeSet(treePath, in.section, in.key, in.value);
    try {
        set = modGetSetXML::Set_XML_Value(path, in.section, in.key, in.value);
    } catch (const velmora::Error& e) {
        check(e.source() == "Set_XML_Value", "Set passed on a failure under another name",
              e.source());
        failure = e.number();
    }
    check(!modGetSetXML::documentHeld(), "Set kept its document");
    check(failure == tree.failure, "Set fails otherwise than the tree", std::to_string(failure));
    check(set == (tree.found && !tree.failure), "Set answers otherwise than the tree");
    check(velmora::fuzz::readFile(path) == velmora::fuzz::readFile(treePath),
          "Set saved other bytes than the tree's save", velmora::fuzz::readFile(path));
    if (!set) {
        check(velmora::fuzz::readFile(path) == in.document, "a Set that failed changed the file");
        return 0;
    }
    Document saved;
    check(bool(saved.load(path)), "a Set saved a document that does not load again",
          velmora::fuzz::readFile(path));
    if (namesApart(saved)) {
        std::string got = modGetSetXML::Get_XML_Value(path, in.section, in.key, kDefault);
        check(got == (in.value.empty() ? kDefault : in.value), "Get does not give the value set",
              got);
    }
    return 0;
}
