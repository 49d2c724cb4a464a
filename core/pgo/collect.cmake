# Moves the profile of each object in OBJECTS (a file listing their paths under
# the target folder), RAW/PREFIX<path>.gcda with "/" made "#" in <path>, to OUT.
# A profile is rewritten, and its stamp STAMPS/<path>.stamp touched, only when
# it changed, so that only the objects whose counts moved compile again.
file(READ ${OBJECTS} objects)
file(MAKE_DIRECTORY ${OUT})
set(found 0)
foreach(obj ${objects})
  string(REPLACE "/" "#" name ${obj})
  set(from ${RAW}/${PREFIX}${name}.gcda)
  set(to ${OUT}/${PREFIX}${name}.gcda)
  set(stamp ${STAMPS}/${obj}.stamp)
  # A file of data alone has no counts, and no profile.
  if(EXISTS ${from})
    math(EXPR found "${found} + 1")
  endif()
  if(EXISTS ${from} AND EXISTS ${to})
    # The summary (bytes 24 to 31: runs and the largest count of the whole
    # program) moves with any run that counts differently; a profile whose own
    # counts are the same is kept.
    set(differ 0)
    foreach(part "LIMIT;24" "OFFSET;32")
      file(READ ${from} a ${part} HEX)
      file(READ ${to} b ${part} HEX)
      if(NOT a STREQUAL b)
        set(differ 1)
      endif()
    endforeach()
  elseif(EXISTS ${from} OR EXISTS ${to})
    set(differ 1)
  else()
    set(differ 0)
  endif()
  if(NOT EXISTS ${stamp} OR NOT differ EQUAL 0)
    if(EXISTS ${from})
      file(COPY_FILE ${from} ${to})
    else()
      file(REMOVE ${to})
    endif()
    get_filename_component(dir ${stamp} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(TOUCH ${stamp})
  endif()
endforeach()
# Only a few files hold data alone: a training that left few profiles missed
# them by their names.
list(LENGTH objects n)
math(EXPR half "${n} / 2")
if(found LESS half)
  message(FATAL_ERROR "The training left ${found} profiles of ${n} in ${RAW}")
endif()
