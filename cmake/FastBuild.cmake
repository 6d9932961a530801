# What keeps builds short on a small machine: the compiler cache, a fast linker and precompiled
# headers (nimbrel_precompile below).

# Rebuilds after a clean or a branch switch come from the cache when ccache is present. It may
# trust precompiled headers only when told to ignore their time stamps and macro definitions.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CCACHE_PROGRAM})
endif()

# Debug information stays beside each object file (.dwo) rather than being copied into each of the
# seventy-odd programs at every link, which takes a fifth of the time; debuggers read it there.
# DWARF 4, whose split form valgrind reads too (bench/startup counts instructions with it).
if(NOT NIMBREL_FUZZ)
  add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-gsplit-dwarf> $<$<CONFIG:Debug,RelWithDebInfo>:-gdwarf-4>)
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

# The Qt, QCoro and standard headers nearly every file includes, parsed once per library (or once
# per group of test programs) instead of once per file. Files must still include what they use.
set(NIMBREL_PCH_CORE <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject> <QString>
    <QStringList> <QUrl> <QCoroTask> <functional> <memory> <optional> <vector>)
set(NIMBREL_PCH_WIDGETS <QAction> <QApplication> <QColor> <QHBoxLayout> <QLabel> <QLineEdit> <QPainter>
    <QPainterPath> <QPointer> <QPushButton> <QScrollBar> <QTimer> <QToolButton> <QVBoxLayout> <QWidget>)
set(NIMBREL_PCH_TESTS <QtTest> <QSignalSpy> <QTemporaryDir>)

function(nimbrel_precompile target) # headers...
  # The fuzz build compiles some files with other sanitizer flags, which a shared header rejects.
  if(NIMBREL_FUZZ)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
endfunction()
