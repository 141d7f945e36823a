# velmora-cli get, set and format: output, exit codes, stderr and the file left behind.
include(${CMAKE_CURRENT_LIST_DIR}/run_cli.cmake)

function(expect_get expected)
  expect_run(0 get ${ARGN})
  expect_equal("get ${ARGN}" "${last_out}" "${expected}\n")
endfunction()

# Nothing found: nothing printed, not even a line end, exit 1 and the names on stderr.
function(expect_none)
  expect_run(1 get ${ARGN})
  expect_equal("stdout of get ${ARGN}" "${last_out}" "")
  if(NOT last_err MATCHES "^velmora-cli: no key '[^\n]*' is in a section '[^\n]*' of '[^\n]*'\n$")
    message(FATAL_ERROR "get ${ARGN}: unexpected message: ${last_err}")
  endif()
endfunction()

set(doc ${WORK}/doc.xml)
expect_run(0 convert ${FIXTURES}/ini/window-paths.ini ${doc})
expect_run(0 format ${doc})
file(READ ${FIXTURES}/xml/indented.xml laid_out)
expect_equal("format" "${last_out}" "${laid_out}")

# get: names taken as they stand; an empty value is a value, the default stands for none; a
# missing file is no answer, default or not.
expect_get("640" ${doc} Window Width)
expect_get("Main view" ${doc} Window Title)
expect_get("" ${doc} Window Flag)
expect_get("" ${doc} Window Flag --default none)
expect_none(${doc} " Window" Width)
expect_none(${doc} Window width)
expect_none(${doc} Paths 0)
expect_get("--x" ${doc} Window Height --default --x)
expect_run(2 get ${WORK}/missing.xml Window Width --default none)
expect_equal("stderr of get of a missing file" "${last_err}"
  "velmora-cli: Get_XML_Value: error 2: Cannot open '${WORK}/missing.xml': No such file or directory\n")
expect_equal("stdout of get of a missing file" "${last_out}" "")
expect_run(2 get ${doc} Window)
expect_run(2 get ${doc} Window Width --default)
expect_run(2 get ${doc} Window Width --other x)

# A key that reads like the option is a key.
file(WRITE ${WORK}/dashes.ini "[S]\n--default=dash\n")
expect_run(0 convert ${WORK}/dashes.ini ${WORK}/dashes.xml)
expect_get("dash" ${WORK}/dashes.xml S --default)
expect_get("dash" -- ${WORK}/dashes.xml S --default --default x)

# set: saved and read back; not found leaves the file as it was.
expect_run(0 set ${doc} Window Title "Side view")
expect_get("Side view" ${doc} Window Title)
# An empty value, written out: an empty element of a list would be dropped on the way.
execute_process(COMMAND ${CLI} set ${doc} Window Width "" RESULT_VARIABLE rc)
expect_equal("exit of set to an empty value" "${rc}" "0")
expect_get("" ${doc} Window Width)
file(READ ${doc} before)
foreach(missing "Window;Height" "window;Title" "Paths;0" "Nothing;Title")
  expect_run(1 set ${doc} ${missing} x)
  list(GET missing 0 section)
  list(GET missing 1 key)
  expect_equal("stderr of set ${missing}" "${last_err}"
    "velmora-cli: Could not set the requested value.  Please make sure the section and key are correct.\nvelmora-cli: no key '${key}' is in a section '${section}' of '${doc}'; nothing written\n")
  file(READ ${doc} after)
  expect_equal("document after set ${missing}" "${after}" "${before}")
endforeach()
expect_run(2 set ${WORK}/missing.xml Window Title x)
expect_equal("stderr of set of a missing file" "${last_err}"
  "velmora-cli: Set_XML_Value: error 2: Cannot open '${WORK}/missing.xml': No such file or directory\n")
if(EXISTS ${WORK}/missing.xml)
  message(FATAL_ERROR "set created a missing document")
endif()
expect_run(2 set ${doc} Window Title)

# A failure passed on: one line with source, number and description; the file untouched.
string(ASCII 1 control)
expect_run(2 set ${doc} Window Title "a${control}b")
if(NOT last_err MATCHES "^velmora-cli: Set_XML_Value: error 1002: [^\n]+\n$")
  message(FATAL_ERROR "unexpected message: ${last_err}")
endif()
# Root may write a read-only file, as a shell redirection may.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  file(COPY_FILE ${doc} ${WORK}/ro.xml)
  file(CHMOD ${WORK}/ro.xml PERMISSIONS OWNER_READ)
  expect_run(2 set ${WORK}/ro.xml Window Title x)
  expect_equal("stderr of a read-only set" "${last_err}"
    "velmora-cli: Set_XML_Value: error 13: Cannot write '${WORK}/ro.xml': Permission denied\n")
  file(READ ${WORK}/ro.xml after)
  expect_equal("read-only document" "${after}" "${before}")
endif()

# format: the document as the XML view shows it, a value naming "utf-16" unchanged.
expect_run(0 set ${doc} Window Title "utf-16")
expect_run(0 format ${doc})
if(NOT last_out MATCHES "<Value>utf-16</Value>")
  message(FATAL_ERROR "format relabelled a value: ${last_out}")
endif()
# Not a document: its lines, each followed by CR LF, as the window shows them; and why.
file(WRITE ${WORK}/plain.txt "one\ntwo")
# Through a file, as the output variable would turn CR LF into LF.
execute_process(COMMAND ${CLI} format ${WORK}/plain.txt OUTPUT_FILE ${WORK}/plain.out
  RESULT_VARIABLE rc ERROR_VARIABLE err)
expect_equal("exit of format of a text" "${rc}" "1")
expect_equal("stderr of format of a text" "${err}"
  "velmora-cli: '${WORK}/plain.txt' is not a document Velmora reads: not well-formed: line 1: Start tag expected, '<' not found\n")
file(READ ${WORK}/plain.out out HEX)
string(HEX "one\r\ntwo\r\n" expected)
expect_equal("format of a text" "${out}" "${expected}")
expect_run(2 format ${WORK}/missing.xml)
expect_equal("stderr of format" "${last_err}"
  "velmora-cli: error 2: Cannot open '${WORK}/missing.xml': No such file or directory\n")
expect_run(2 format)

# A document in the legacy encoding it names: format shows what get reads.
expect_get("Главный вид" ${FIXTURES}/xml/koi8-r.xml Окно Заголовок)
expect_run(0 format ${FIXTURES}/xml/koi8-r.xml)
foreach(line "<Name>Окно</Name>" "<Value>Главный вид</Value>")
  if(NOT last_out MATCHES "${line}")
    message(FATAL_ERROR "format of a KOI8-R document lacks '${line}': ${last_out}")
  endif()
endforeach()

# A document Velmora does not read is refused alike by get, set and format, saying why: exit 2,
# nothing printed by get, the document untouched by set; format prints it unformatted, exit 1.
string(REPEAT "x" 10000001 long_value)
file(WRITE ${WORK}/long.xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<INISchema><SectionList><Count>2</Count><Section><Name>A</Name><KeyList><Count>1</Count><Key><Name>k</Name><Value>v</Value></Key></KeyList></Section><Section><Name>B</Name><KeyList><Count>1</Count><Key><Name>k</Name><Value>${long_value}</Value></Key></KeyList></Section></SectionList></INISchema>\n")
set(long_value "")
foreach(name nested-300-deep internal-entity mark-against-declaration)
  file(COPY_FILE ${FIXTURES}/xml/${name}.xml ${WORK}/${name}.xml)
endforeach()
# Name, section, reason, bytes of the mark the view leaves out.
set(refused
  "nested-300-deep|A|an element nested more than 256 levels inside the root|0"
  "long|A|a text longer than 10000000 bytes|0"
  "internal-entity|A|it declares entities|0"
  "mark-against-declaration|café|its byte order mark says UTF-8, its declaration ISO-8859-1|3")
foreach(entry IN LISTS refused)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 section)
  list(GET entry 2 reason)
  list(GET entry 3 mark)
  set(refused_doc ${WORK}/${name}.xml)
  set(says "is not a document Velmora reads: ${reason}\n")
  file(READ ${refused_doc} before HEX)
  expect_run(2 get ${refused_doc} ${section} k --default none)
  expect_equal("stdout of get ${name}" "${last_out}" "")
  expect_equal("stderr of get ${name}" "${last_err}"
    "velmora-cli: Get_XML_Value: '${refused_doc}' ${says}")
  expect_run(2 set ${refused_doc} ${section} k x)
  expect_equal("stderr of set ${name}" "${last_err}"
    "velmora-cli: Set_XML_Value: '${refused_doc}' ${says}")
  file(READ ${refused_doc} after HEX)
  expect_equal("${name} after set" "${after}" "${before}")
  execute_process(COMMAND ${CLI} format ${refused_doc} OUTPUT_FILE ${WORK}/refused.out
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  expect_equal("exit of format ${name}" "${rc}" "1")
  expect_equal("stderr of format ${name}" "${err}" "velmora-cli: '${refused_doc}' ${says}")
  file(READ ${WORK}/refused.out printed)
  string(REPLACE "\r\n" "\n" printed "${printed}")
  file(READ ${refused_doc} text OFFSET ${mark})
  if(NOT printed STREQUAL text)
    message(FATAL_ERROR "format of ${name} did not print it as it stands")
  endif()
  # Written to a file, the same text, the same exit and reason.
  file(READ ${WORK}/refused.out printed HEX)
  expect_run(1 format ${refused_doc} ${WORK}/refused-to.out)
  expect_equal("stdout of format ${name} to a file" "${last_out}" "")
  expect_equal("stderr of format ${name} to a file" "${last_err}"
    "velmora-cli: '${refused_doc}' ${says}")
  file(READ ${WORK}/refused-to.out written HEX)
  expect_equal("format of ${name} to a file" "${written}" "${printed}")
endforeach()

# format XML OUT writes OUT what it prints, replacing an OUT there before; "-" is standard output.
expect_run(0 format ${doc})
set(laid_out "${last_out}")
file(WRITE ${WORK}/laid-out.xml "an older file")
expect_run(0 format ${doc} ${WORK}/laid-out.xml)
expect_equal("stdout of format to a file" "${last_out}" "")
file(READ ${WORK}/laid-out.xml written)
expect_equal("format to a file" "${written}" "${laid_out}")
expect_run(0 format ${doc} -)
expect_equal("format to -" "${last_out}" "${laid_out}")
# Onto itself: the document is read whole before it is replaced.
file(COPY_FILE ${doc} ${WORK}/in-place.xml)
expect_run(0 format ${WORK}/in-place.xml ${WORK}/in-place.xml)
file(READ ${WORK}/in-place.xml written)
expect_equal("format onto itself" "${written}" "${laid_out}")
expect_run(2 format ${doc} ${WORK}/missing-folder/out.xml)
expect_run(2 format ${doc} ${WORK}/out.xml extra)

# White space beside a comment, instruction or CDATA inside a name or value is text: get reads
# it, and a set of another key leaves it byte for byte.
foreach(name blanks-beside-markup blank-beside-cdata)
  file(COPY_FILE ${FIXTURES}/xml/${name}.xml ${WORK}/${name}.xml)
endforeach()
expect_get("\t " ${WORK}/blanks-beside-markup.xml A comment)
expect_get("w" ${WORK}/blanks-beside-markup.xml "  " j)
expect_get(" x" ${WORK}/blank-beside-cdata.xml A k)
foreach(name blanks-beside-markup blank-beside-cdata)
  expect_run(0 set ${WORK}/${name}.xml A k new)
  file(READ ${WORK}/${name}.xml saved)
  string(FIND "${saved}" "<Name>  <!--c--></Name>" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "set of A k in ${name} changed another section's name:\n${saved}")
  endif()
  expect_get("w" ${WORK}/${name}.xml "  " j)
endforeach()

# What is there but cannot be read is a failure, never the default or "section and key": a
# folder, a FIFO that nobody writes (without waiting for one), a file the user may not read.
file(MAKE_DIRECTORY ${WORK}/folder.xml)
execute_process(COMMAND mkfifo ${WORK}/fifo.xml)
set(unreadable "folder.xml|21|Is a directory" "fifo.xml|22|it is a FIFO, not a regular file")
# Root reads every file: the unreadable one is then tried as nobody, where that can be done.
set(as_user "")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  set(as_user setpriv --reuid=65534 --regid=65534 --clear-groups)
  execute_process(COMMAND ${as_user} test -x ${CLI} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(as_user "-")
  endif()
endif()
if(NOT as_user STREQUAL "-")
  file(COPY_FILE ${doc} ${WORK}/secret.xml)
  file(CHMOD ${WORK}/secret.xml PERMISSIONS OWNER_WRITE)
  list(APPEND unreadable "secret.xml|13|Permission denied")
endif()
foreach(entry IN LISTS unreadable)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 number)
  list(GET entry 2 reason)
  foreach(run "Get_XML_Value;get;${WORK}/${name};Window;Title;--default;none"
              "Set_XML_Value;set;${WORK}/${name};Window;Title;x")
    list(POP_FRONT run source)
    if(name STREQUAL "secret.xml" AND NOT as_user STREQUAL "")
      execute_process(COMMAND chown 65534 ${WORK}/secret.xml)
      execute_process(COMMAND ${as_user} ${CLI} ${run}
        RESULT_VARIABLE rc OUTPUT_VARIABLE last_out ERROR_VARIABLE last_err)
      expect_equal("exit of ${run}" "${rc}" "2")
    else()
      expect_run(2 ${run})
    endif()
    if(NOT last_err MATCHES "^velmora-cli: ${source}: error ${number}: [^\n]*${reason}\n$")
      message(FATAL_ERROR "velmora-cli ${run}: unexpected message: ${last_err}")
    endif()
    expect_equal("stdout of ${run}" "${last_out}" "")
  endforeach()
endforeach()

expect_run(0 --help)
foreach(line "get XML SECTION KEY \\[--default TEXT\\]" "set \\[EDIT OPTIONS\\] XML SECTION KEY VALUE" "format XML")
  if(NOT last_out MATCHES "${line}")
    message(FATAL_ERROR "help lacks '${line}': ${last_out}")
  endif()
endforeach()
