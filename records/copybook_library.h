// SPDX-License-Identifier: Apache-2.0
// Where the copybook reader finds the members that COPY statements name. The reader holds no
// files: the caller gives it a library that looks a member up and reads its text
// (settings/copybook_settings.cpp looks in the copybook's folder and the /COPYLIB= folders).
#pragma once

#include <cstddef>
#include <string>

namespace debloker {

// The member a COPY statement names.
struct CopybookMemberName {
  std::string text;      // the word as written, or the literal's contents without its quotes
  bool literal = false;  // COPY "file.cpy": the name is a file's name, taken as it is
  std::string library;   // OF or IN library, as written; empty when there is none
};

// A member found and read.
struct CopybookMemberFile {
  std::string file;      // the file as the library names it in messages ("CUSTREC.cpy")
  std::string identity;  // the same for the same file however it is reached, to find a member
                         // that copies itself
  std::string text;      // the whole file
};

class CopybookLibrary {
 public:
  virtual ~CopybookLibrary() = default;

  // The identity (as CopybookMemberFile::identity) of the copybook itself; empty when unknown.
  virtual std::string CopybookIdentity() const { return {}; }

  // Finds the member `name` and reads it into `member`, taking at most `room` bytes. False with
  // `why` set to one sentence, without the COPY statement's name in front ("no file X, X.cpy in
  // lib"), when it is not found, cannot be read or holds more than `room` bytes.
  virtual bool ReadMember(const CopybookMemberName& name, std::size_t room,
                          CopybookMemberFile& member, std::string& why) = 0;
};

// The library of a copybook read on its own: it holds no members.
class NoCopybookMembers : public CopybookLibrary {
 public:
  bool ReadMember(const CopybookMemberName&, std::size_t, CopybookMemberFile&,
                  std::string& why) override {
    why = "no members can be read here.";
    return false;
  }
};

}  // namespace debloker
