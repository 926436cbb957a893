// Messages on Windows: linkconv.exe carries the catalogue of each language
// as a resource (the .mo file that msgfmt made of po/LANGUAGE.po), named by
// its language, and reads the one of the user's UI language. Its texts are
// UTF-8, as everything linkconv writes.
#include "messages.h"

#include <windows.h>

#include "message_catalogue.h"

namespace {

// The resource of the catalogue for the user's UI language, or nullptr.
const wchar_t* CatalogueResourceName() {
  switch (PRIMARYLANGID(GetUserDefaultUILanguage())) {
    case LANG_CHINESE:
      return L"ZH_CN";
    default:
      return nullptr;
  }
}

MessageCatalogue LoadCatalogue() {
  const wchar_t* name = CatalogueResourceName();
  if (name == nullptr) return {};
  const HRSRC found = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  const HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) return {};
  return MessageCatalogue({static_cast<const char*>(data), SizeofResource(nullptr, found)});
}

const MessageCatalogue& Catalogue() {
  static const MessageCatalogue catalogue = LoadCatalogue();
  return catalogue;
}

}  // namespace

void OpenMessageCatalogue() { Catalogue(); }

const char* Translated(const char* english) {
  const char* translation = Catalogue().Find(english);
  return translation != nullptr ? translation : english;
}
