// Why a document that is there is not one Velmora reads: the one verdict that its SAX reader and
// its tree loader give alike, so that every command refuses the same documents for the same
// reason.
#pragma once

#include <string>

namespace velmora::xml {

enum class RefusalKind {
    NotWellFormed,
    TooDeep,             // more elements inside one another than the parser takes
    TooLong,             // a text, comment, name... longer than the parser takes
    EntityDeclarations,  // Velmora reads no document that declares entities
    ByteOrderMark,       // a byte order mark that its declaration contradicts
    NotSectionList,      // well-formed, but not laid out as a section-list document
};

struct Refusal {
    RefusalKind kind = RefusalKind::NotWellFormed;
    std::string reason;  // for the user, e.g. "not well-formed: line 3: ..."
};

}  // namespace velmora::xml
