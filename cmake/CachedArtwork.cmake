# Script mode (cmake -P): writes the film gate and damage artwork to OUTPUT with GENERATOR. The drawing
# takes the generator minutes, and every build folder of a checkout would draw the same bytes, so with a
# CACHE folder the first one keeps a copy there and the others copy it. A copy is named after the SHA-256
# of the generator's sources and OpenCV's version header (SOURCES, separated by "|") and of KEY_TEXT (the
# compiler and its version), so an edit of the drawing draws anew. Without CACHE every folder draws.
#   cmake -DGENERATOR=... -DOUTPUT=... [-DCACHE=... -DSOURCES=a|b -DKEY_TEXT=...] -P CachedArtwork.cmake
if(CACHE)
  string(REPLACE "|" ";" sources "${SOURCES}")
  set(key "${KEY_TEXT}")
  foreach(source IN LISTS sources)
    file(SHA256 "${source}" hash)
    string(APPEND key " ${hash}")
  endforeach()
  string(SHA256 key "${key}")
  set(cached "${CACHE}/artwork-${key}.bin")
  if(EXISTS "${cached}")
    file(COPY_FILE "${cached}" "${OUTPUT}")
    return()
  endif()
endif()

execute_process(COMMAND "${GENERATOR}" "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The artwork generator failed: ${status}")
endif()
if(CACHE)
  # Stored under a name of its own first and then renamed, so that a build beside this one never copies a
  # file half written.
  file(MAKE_DIRECTORY "${CACHE}")
  string(RANDOM LENGTH 12 unique)
  file(COPY_FILE "${OUTPUT}" "${cached}.${unique}")
  file(RENAME "${cached}.${unique}" "${cached}")
endif()
