# velmora-cli set where the document cannot be written back: exit 2, one line on stderr naming
# the failure, and the document keeps its old bytes.
include(${CMAKE_CURRENT_LIST_DIR}/run_cli.cmake)

set(doc ${WORK}/doc.xml)
expect_run(0 convert ${FIXTURES}/ini/window-paths.ini ${doc})
file(READ ${doc} before)
string(REPEAT "a longer value " 100 long_value)

# A folder that is gone holds no document: the set cannot run, and nothing is made.
expect_run(2 set ${WORK}/gone/doc.xml Window Title x)
if(EXISTS ${WORK}/gone)
  message(FATAL_ERROR "set made a missing folder")
endif()

# A file size limit stops the write halfway, as a disk that fills up does. The signal that
# would end the program instead is ignored, so the write itself fails.
execute_process(
  COMMAND sh -c "trap '' XFSZ; ulimit -f 1; exec \"$@\"" sh ${CLI} set ${doc} Window Title
    "${long_value}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
expect_equal("exit of set past the file size limit" "${rc}" "2")
if(NOT err MATCHES "^velmora-cli: Set_XML_Value: error 27: Cannot write '[^']*': File too large\n$")
  message(FATAL_ERROR "unexpected message: ${err}")
endif()
file(READ ${doc} after)
expect_equal("document after set past the file size limit" "${after}" "${before}")

# A read-only folder takes no new file beside the document: the document is rewritten in place,
# as a shell redirection writes it. Root may write any folder, so this is tried by others only.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT uid STREQUAL "0")
  file(MAKE_DIRECTORY ${WORK}/ro)
  file(COPY_FILE ${doc} ${WORK}/ro/doc.xml)
  file(CHMOD ${WORK}/ro PERMISSIONS OWNER_READ OWNER_EXECUTE)
  expect_run(0 set ${WORK}/ro/doc.xml Window Title x)
  expect_run(0 get ${WORK}/ro/doc.xml Window Title)
  expect_equal("value set in a read-only folder" "${last_out}" "x\n")
  file(GLOB left LIST_DIRECTORIES true ${WORK}/ro/* ${WORK}/ro/.*)
  file(CHMOD ${WORK}/ro PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  expect_equal("files in the read-only folder" "${left}" "${WORK}/ro/doc.xml")
endif()

# A small file system filled up, mounted where only this test sees it; where mounting is not
# allowed, this case is left out. It reports set's exit code and whether the bytes stayed.
set(disk ${WORK}/disk)
file(MAKE_DIRECTORY ${disk})
set(on_full_disk [=[
  mount -t tmpfs -o size=64k tmpfs "$1" || exit 99
  cp "$2" "$1/doc.xml" && cat /dev/zero >"$1/filler" 2>/dev/null
  "$3" set "$1/doc.xml" Window Title "$4"
  echo "exit $?"
  cmp -s "$2" "$1/doc.xml" && echo kept
  ls -A "$1" | tr '\n' ' '
]=])
foreach(unshare "unshare;-m" "unshare;-rm")
  execute_process(COMMAND ${unshare} sh -c "${on_full_disk}" sh ${disk} ${doc} ${CLI} "${long_value}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    break()
  endif()
endforeach()
if(rc EQUAL 0)
  expect_equal("set onto a full disk" "${out}" "exit 2\nkept\ndoc.xml filler ")
  if(NOT err MATCHES "^velmora-cli: Set_XML_Value: error 28: Cannot write '[^']*': No space left on device\n$")
    message(FATAL_ERROR "unexpected message: ${err}")
  endif()
else()
  message(STATUS "no small file system could be mounted; the full disk case is left out")
endif()

# Two processes setting different keys of one document many times each, at the same moment:
# every value lands, none is lost to the other's write.
set(shared ${WORK}/shared.xml)
file(WRITE ${WORK}/shared.ini "[S]\na=0\nb=0\n")
expect_run(0 convert ${WORK}/shared.ini ${shared})
set(setter [=[
  i=1
  while [ $i -le 200 ]; do
    "$1" set "$2" S "$3" "$i" || { echo "set $3 $i failed"; exit 1; }
    i=$((i + 1))
  done
]=])
execute_process(
  COMMAND sh -c "sh -c '${setter}' sh \"$1\" \"$2\" a & sh -c '${setter}' sh \"$1\" \"$2\" b; b=$?; wait $!; a=$?; exit $((a + b))"
    sh ${CLI} ${shared}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_equal("exit of two setters at once" "${rc}" "0")
foreach(key a b)
  expect_run(0 get ${shared} S ${key})
  expect_equal("value of ${key} after two setters" "${last_out}" "200\n")
endforeach()
