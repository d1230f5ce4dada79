/*
 * Extends each File operation over a folder's children. The folder handles itself through the File
 * base, then recurses into its children in order; row listing goes into the children only for
 * expanded folders.
 */
#include "Common/Files/Folder.h"

#include "Foundation/Describe.h"

void Folder::makeExpandedList(std::vector<std::shared_ptr<File>>& list) {
    File::makeExpandedList(list);
    if (!_expanded) return;
    for (const auto& child : children) child->makeExpandedList(list);
}

void Folder::setExpanded(bool value) {
    File::setExpanded(value);
    for (const auto& child : children) child->setExpanded(value);
}

void Folder::findFileWithUID(const std::string& uid, std::shared_ptr<File>& found) {
    File::findFileWithUID(uid, found);
    // Returns as soon as a match is set, so later siblings are not searched.
    if (found) return;
    for (const auto& child : children) {
        child->findFileWithUID(uid, found);
        if (found) return;
    }
}

void Folder::dumpout() const {
    File::dumpout();
    printFileTreeLine(fileTreeIndent(_indent) + "<item id=" + getIDFormatted() + " label='children' type='Array<File>' />");
    for (const auto& child : children) child->dumpout();
}

std::vector<File::PropertyLine> Folder::ownProperties() const {
    return {{"children", "Array<File>", kivo::describe(children)}};
}

void Folder::xml(std::string& result, int64_t indent) const {
    const std::string prefix = fileTreeIndent(indent);
    // Nesting indent 0 marks the root, which prints its full rootpath; deeper folders print their
    // subpath. The depth attribute shows _indent, which is separate from the indent passed here.
    result += "\n" + prefix + (indent == 0 ? "<folder path='" + rootpath : "<folder subpath='" + subpath()) +
              "' expanded='" + kivo::describe(_expanded) + "' created='" + getCreationDateFormatted() +
              "' modified='" + getModifiedDateFormatted() + "' depth='" + std::to_string(_indent) + "' >";
    for (const auto& child : children) child->xml(result, indent + 1);
    result += "\n" + prefix + "</folder>";
}
