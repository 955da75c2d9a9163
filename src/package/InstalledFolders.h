#pragma once
#include <string>
#include <vector>

// Which folders an installation's checklist may name, and so which ones the
// uninstall may remove: only folders the installation made. A folder that
// was there before (the user's own, a drive's, a known folder such as Music
// or Links) is never removed, even when empty at the time.

// Of the candidates, those strictly inside the installation folder that
// hold (at any depth) a file of the checklist: a folder the installation
// made always holds one of its files. Older checklists name every folder
// below the installation folder; this keeps their uninstall from removing a
// folder of the user's that happens to be empty: when in doubt, a folder
// stays. Paths compare as Windows compares them (ASCII case, either
// separator).
std::vector<std::string> FoldersOfTheInstallation(const std::string& installFolder,
                                                  const std::vector<std::string>& candidates,
                                                  const std::vector<std::string>& files);
