#include "core/notes/Note.h"

#include "ui/widgets/Button.h"
