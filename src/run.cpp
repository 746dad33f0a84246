#include "run.h"

#include "console.h"
#include "plan.h"

namespace vorrandel {

int run() {
  Console console;
  const Prefix prefix = readPrefix(console);
  const auto folders = listFolders();
  if (!folders) failAndExit(console, folders.error());
  printPreview(console, prefix, *folders);
  flush(console);
  return 0;
}

}  // namespace vorrandel
