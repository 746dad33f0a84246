#include "run.h"

#include "console.h"
#include "plan.h"
#include "renaming.h"

namespace vorrandel {

int run() {
  Console console;
  const Prefix prefix = readPrefix(console);
  const auto folders = listFolders();
  if (!folders) failAndExit(console, folders.error());
  printPreview(console, prefix, *folders);
  confirm(console);
  if (const auto failure = renameFolders(prefix, *folders)) {
    failAndExit(console, *failure);
  }
  flush(console);
  return 0;
}

}  // namespace vorrandel
