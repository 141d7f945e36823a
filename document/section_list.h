// Element names of the section-list document:
// INISchema / SectionList / (Count, Section / (Name, KeyList / (Count, Key / (Name, Value)))).
#pragma once

namespace velmora::sectionlist {

inline constexpr const char* kINISchema = "INISchema";
inline constexpr const char* kSectionList = "SectionList";
inline constexpr const char* kCount = "Count";
inline constexpr const char* kSection = "Section";
inline constexpr const char* kName = "Name";
inline constexpr const char* kKeyList = "KeyList";
inline constexpr const char* kKey = "Key";
inline constexpr const char* kValue = "Value";

// The path from the document node to the sections.
inline constexpr const char* kSectionPath = "INISchema/SectionList/Section";

}  // namespace velmora::sectionlist
