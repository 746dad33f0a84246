#pragma once

// The second stage of a run: the folder plan and its preview, that is,
// which folders a run renames, in what order, and what each will be called.

#include "expected.h"
#include "handoff.h"
#include "os.h"

namespace vorrandel {

struct Console;

// Sorts names by their bytes, compared as unsigned values, shorter first
// where one name begins the other. Not by locale, case or number.
void sortByBytes(FolderList& names);

// The working directory, or the failure that tells why it cannot be had.
[[nodiscard]] Expected<os::WorkingDirectory, Failure> workingDirectory();

// Lists `directory` once and returns its folders in byte order, or the
// failure to open it or to read its entries.
[[nodiscard]] Expected<FolderList, Failure> listFolders(
    const os::WorkingDirectory& directory);

// Writes the preview block: the new name of every folder, between rule lines.
void printPreview(Console& console, const Prefix& prefix,
                  const FolderList& folders);

}  // namespace vorrandel
