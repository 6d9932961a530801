# What keeps builds short on a small machine: the compiler cache and a fast linker.

# Rebuilds after a clean or a branch switch come from the cache when ccache is present. It may
# trust precompiled headers only when told to ignore their time stamps and macro definitions.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
endif()

# Some sixty test programs link the app's libraries: mold (or lld) links each in a fraction of the
# time of the default linker.
include(CheckLinkerFlag)
foreach(linker mold lld)
  check_linker_flag(CXX -fuse-ld=${linker} NIMBREL_LINKER_${linker})
  if(NIMBREL_LINKER_${linker})
    add_link_options(-fuse-ld=${linker})
    break()
  endif()
endforeach()
