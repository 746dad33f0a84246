#pragma once

// The folder plan and its preview: which folders a run renames, in what
// order, and what each will be called.

#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "expected.h"

namespace vorrandel {

// The names of the folders directly inside the working directory, in
// ascending byte order. Made once per run and only read afterwards.
using FolderList = std::vector<std::string>;

// The prefix immediately followed by the name: nothing trimmed or cleaned.
std::string newFolderName(const Prefix& prefix, std::string_view name);

// Sorts names by their bytes, compared as unsigned values, shorter first
// where one name begins the other. Not by locale, case or number.
void sortByBytes(FolderList& names);

// Lists the working directory once and returns its folders in byte order, or
// the failure line: the error text alone when the working directory cannot
// be obtained, "open PATH: REASON" when it cannot be opened, and
// "FindNextFile PATH: REASON" when reading its entries fails.
Expected<FolderList, Failure> listFolders();

// Writes the preview block: the new name of every folder, between rule lines.
void printPreview(Console& console, const Prefix& prefix,
                  const FolderList& folders);

}  // namespace vorrandel
