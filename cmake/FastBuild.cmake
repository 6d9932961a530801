# What keeps builds short on a small machine: the compiler cache, a fast linker and precompiled
# headers (nimbrel_precompile below).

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

# The Qt, QCoro and standard headers nearly every file of the core includes, parsed once for the
# library instead of once per file. Files must still include what they use.
function(nimbrel_precompile target)
  # The fuzz build compiles some files with other sanitizer flags, which a shared header rejects.
  if(NIMBREL_FUZZ)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
                            <QObject> <QString> <QStringList> <QUrl> <QCoroTask> <functional> <memory> <optional> <vector>)
endfunction()
