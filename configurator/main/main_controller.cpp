/*
 * MainController holds the window's logic: a node tree that mirrors the project's device list, the
 * current device and tag cells, and page values that move between the model and the view. The
 * tree's OnChange callback makes each new selection commit the pages of the old one, repoint the
 * current cells and node pointers, then refill both pages. Write-backs store the page values into
 * the model and check names against the tags or devices sharing a variables section. A refused
 * name falls back to the last accepted name kept on fill. The Filling and writingBack_ flags keep
 * write-backs from running while pages are being filled or already being written.
 */
#include "main/main_controller.h"

#include "main/node_text.h"
#include "platform/cp1251.h"

namespace vrt::cfg {

using namespace vrt::literals;

// The project starts as a bare TVrtNet; FormCreate replaces it with one bound to `link`, so
// FormCreate must run before any command.
MainController::MainController(MainUi& ui, LinkBinding* link, VentixBinding* ventix)
    : ui_(ui), link_(link), ventix_(ventix), project_(std::make_unique<TVrtNet>()), log_(InitialLogLines()) {
    // The lambdas capture `this`; tree_ is a member of this non-copyable object, so the callbacks
    // cannot outlive it.
    tree_.OnChange = [this](TreeNode* node) { TreeView1Change(node); };
    tree_.OnDeletion = [this](TreeNode* node) { nodeDeleted(node); };
}

// The vector is built once, on first call, and shared by every controller; the `_cp` lines are
// Windows-1251 bytes, and the 113 dashes close the header block.
const std::vector<std::string>& MainController::InitialLogLines() {
    static const std::vector<std::string> lines = {
        "Конфигуратор для Vortan OPC Server 3.0b"_cp,
        "",
        "Версия 3.0 beta от 09.10.2008. "_cp,
        "",
        "С предыдущими версиями Vortan OPC не совместим."_cp,
        "",
        "Поддержка протоколов обмена Vortan BUS [RTU],Vortan BUS[ASCII]"_cp,
        "",
        std::string(113, '-'),
    };
    return lines;
}

void MainController::FormCreate(const std::string& exeFileName) {
    exeFileName_ = exeFileName;
    openFolder_ = ProgramFolder(exeFileName);
    // Guarantees a trailing slash: "/opt/vrt" becomes "/opt/vrt/", and an empty folder becomes
    // "/".
    if (openFolder_.empty() || openFolder_.back() != '/') openFolder_ += '/';
    if (ventix_) ventix_->LoadVentixLibrary(exeFileName);
    CurrentDevice = nullptr;
    CurrentTag = nullptr;
    // A missing link library is told and ends the program from here.
    project_ = std::make_unique<TVrtNet>(link_, exeFileName);
    // Builds the tree from the new project's list; with CurrentDevice null, UpdateUiState hides
    // the device and tag tabs.
    RebuildTree();
    UpdateUiState();
}

void MainController::appendLog(const std::string& line) {
    // The line goes to log_ as well as the view, so LogLines() replays everything the view was
    // given.
    log_.push_back(line);
    view_->AppendLog(line);
}

void MainController::bringToFront(Page page) {
    // Commands record the page here; user tab switches come through PageShown instead, and only
    // the project tab is refilled there.
    page_ = page;
    view_->ShowPage(page);
}

void MainController::PageShown(Page page) {
    page_ = page;
    if (page == Page::Project) TabSheet4Show();
}

// No reference of the window may outlive its node.
void MainController::nodeDeleted(TreeNode* node) {
    if (SelectedNode == node) SelectedNode = nullptr;
    if (DeviceNode == node) DeviceNode = nullptr;
    if (TagNode == node) TagNode = nullptr;
}

// --- Tree ------------------------------------------------------------------

void MainController::AddDeviceNode(TDeviceCell* cell) {
    // Both dereferences need a cell holding a live device; RebuildTree checks the device before
    // calling.
    TDevice& device = **cell;
    TreeNode* node = tree_.Add(nullptr, DeviceNodeText(device), cell, kDeviceImage, kDeviceImage);
    for (int32_t i = 0; i < device.TagCount(); ++i) {
        const TTagOPC* tag = device.Tag(i);
        // A null tag gets no child node.
        if (!tag) continue;
        tree_.Add(node, TagNodeText(*tag), device.TagCell(i), TagImage(*tag), TagImage(*tag));
    }
}

void MainController::RebuildTree() {
    tree_.Clear();
    // The widget shows the whole tree at once, not node by node.
    tree_.BeginUpdate();
    TDeviceList& list = project_->DeviceList();
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (!list.Device(i)) continue;
        AddDeviceNode(list.Cell(i));
        // Renumbering sets each tag's Index to its position, which moveTag compares against the
        // tag's cell.
        RenumberTags(*list.Device(i));
    }
    tree_.EndUpdate();
}

void MainController::SyncDeviceNodes(int mode) {
    // Any resync counts as a change, even when no node differs.
    ProjectModified = true;
    TDeviceList& list = project_->DeviceList();
    const int n = list.Count();
    if (mode == 0) {
        // Mode 0 first drops surplus top nodes from the end; with 3 nodes and 2 devices, node 2
        // goes and nodes 0 and 1 are checked against cells 0 and 1.
        for (int i = tree_.TopCount() - 1; i >= n; --i) tree_.Delete(tree_.Top(i));
        for (int i = 0; i < tree_.TopCount(); ++i) {
            TreeNode* node = tree_.Top(i);
            TDeviceCell* cell = list.Cell(i);
            const std::string text = DeviceNodeText(**cell);
            // A node that now stands for another device takes that device's
            // tags too, even when the two texts happen to agree.
            if (text != node->Text() || node->Data() != cell) {
                tree_.SetText(node, text);
                tree_.SetImages(node, kDeviceImage, kDeviceImage);
                SyncTagNodes(cell, node, 0);
            }
            // The data pointer is reset even when text and cell already matched.
            tree_.SetData(node, cell);
        }
    }
    // Both modes append nodes for devices past the tree's count; with 2 nodes and 3 devices, only
    // Cell(2) is added.
    for (int i = tree_.TopCount(); i < n; ++i) AddDeviceNode(list.Cell(i));
    RenumberDevices(list);
}

void MainController::SyncTagNodes(TDeviceCell* cell, TreeNode* node, int mode) {
    ProjectModified = true;
    // A null cell or empty device still marks the project modified but touches neither tree nor
    // numbering.
    if (!cell || !*cell) return;
    TDevice& device = **cell;
    // A null node leaves the tree alone; the tags are still renumbered below.
    if (node) {
        const std::string text = DeviceNodeText(device);
        if (text != node->Text()) tree_.SetText(node, text);
        tree_.SetData(node, cell);
        const int m = device.TagCount();
        if (mode == 0) {
            for (int i = node->ChildCount() - 1; i >= m; --i) tree_.Delete(node->Child(i));
            for (int i = 0; i < node->ChildCount(); ++i) {
                TreeNode* child = node->Child(i);
                const TTagOPC* tag = device.Tag(i);
                const std::string tagText = tag ? TagNodeText(*tag) : std::string();
                // A missing tag shows empty text with image 1.
                const int image = tag ? TagImage(*tag) : 1;
                if (tagText != child->Text()) tree_.SetText(child, tagText);
                // The image follows the tag even where the text is the same.
                if (image != child->Image() || image != child->SelectedImage()) tree_.SetImages(child, image, image);
                tree_.SetData(child, device.TagCell(i));
            }
        }
        // Runs in both modes, so mode 1 only appends the device's tags beyond the node's child
        // count.
        for (int i = node->ChildCount(); i < m; ++i) {
            const TTagOPC* tag = device.Tag(i);
            if (!tag) continue;
            tree_.Add(node, TagNodeText(*tag), device.TagCell(i), TagImage(*tag), TagImage(*tag));
        }
    }
    RenumberTags(device);
}

void MainController::TreeView1Change(TreeNode* node) {
    // Only CurrentDevice is cleared here; CurrentTag and the node pointers keep their values.
    if (tree_.Empty() || !node) {
        CurrentDevice = nullptr;
        UpdateUiState();
        return;
    }
    // The old selection's pages are written back before the cells change, so edits land on the
    // objects they were typed for.
    Filling = false;
    commitPages(false);
    // Filling stays true while the pages are refilled, so edit signals raised by filling do not
    // write back half-filled values through RefPribExecute or the name handlers.
    Filling = true;
    SelectedNode = node;
    // A device node makes its first tag current, or none when it has no tags.
    if (node->Level() == 0) {
        CurrentDevice = static_cast<TDeviceCell*>(node->Data());
        TDevice* device = currentDevice();
        CurrentTag = device && device->TagCount() > 0 ? device->TagCell(0) : nullptr;
        DeviceNode = node;
        TagNode = node->FirstChild();
        FillTagPage();
        FillDevicePage();
        bringToFront(Page::Device);
    } else {
        CurrentTag = static_cast<TTagCell*>(node->Data());
        // A tag node's parent always holds the device cell, as AddDeviceNode and SyncTagNodes
        // build them.
        CurrentDevice = static_cast<TDeviceCell*>(node->Parent()->Data());
        DeviceNode = node->Parent();
        TagNode = node;
        FillDevicePage();
        FillTagPage();
        bringToFront(Page::Tag);
    }
    Filling = false;
    UpdateUiState();
}

void MainController::UpdateUiState() {
    UiState& s = ui_state_;
    // Nothing here clears deviceMenusMerged, so it stays set once a project has been open.
    if (ProjectOpen) s.deviceMenusMerged = true;
    const bool device = CurrentDevice != nullptr;
    if (device) {
        s.deviceTabVisible = s.deviceTabEnabled = true;
        if (CurrentTag) s.tagTabVisible = s.tagTabEnabled = true;
    } else {
        s.deviceTabVisible = s.deviceTabEnabled = false;
        s.tagTabVisible = s.tagTabEnabled = false;
        s.addDeviceEnabled = ProjectOpen;
    }
    // Tag and device commands follow the device alone, whether or not a tag is current.
    s.upTagEnabled = s.downTagEnabled = s.deleteTagEnabled = device;
    s.importEnabled = s.deleteDeviceEnabled = s.addTagEnabled = device;
    s.projectTabVisible = s.saveEnabled = s.saveAsEnabled = ProjectOpen;
    s.newEnabled = s.openEnabled = s.infoTabVisible = true;
    view_->UiStateChanged();
}

// --- Pages -----------------------------------------------------------------

void MainController::FillDevicePage() {
    if (!currentDevice()) return;
    // The name at fill time becomes the fallback for a refused name.
    deviceNameKept_ = currentDevice()->Name.str();
    FillDeviceControls(devicePage_, *currentDevice());
    view_->DevicePageFilled();
}

void MainController::FillTagPage() {
    if (!currentTag()) return;
    tagNameKept_ = currentTag()->Name.str();
    FillTagControls(tagPage_, *currentTag(), wRepNumDisabled_);
    view_->TagPageFilled();
}

// Unlike ApplyDevicePage, this stores without marking the project modified or updating the node
// text.
void MainController::StoreDevicePage() {
    if (!currentDevice()) return;
    const StoreResult result = storeDevicePage(*currentDevice());
    reportBadNumber(result.badNumber);
    refuseDeviceName(result);
}

void MainController::StoreTagPage() {
    if (TTagOPC* tag = currentTag()) refuseTagName(storeTagPage(*tag));
}

namespace {

// Calls `visit` for every tag of `device`'s variables section: its own and
// those of the devices whose section the file takes for the same one.
template <class Visit>
void ForEachSectionTag(const TDeviceList& list, const TDevice& device, Visit visit) {
    const std::string section = VarsSectionKey(device.Name.view());
    for (int32_t d = 0; d < list.Count(); ++d) {
        const TDevice* other = list.Device(d);
        // The device itself is always visited; any other device counts only when its section key
        // matches.
        if (!other || (other != &device && VarsSectionKey(other->Name.view()) != section)) continue;
        for (int32_t t = 0; t < other->TagCount(); ++t)
            if (const TTagOPC* tag = other->Tag(t)) visit(*other, t, *tag);
    }
}

// The keys of the kept lines of `device`'s variables section: a tag of such a
// name would stand beside the line the file reads first.
std::unordered_set<std::string> KeptKeys(const TDeviceList& list, const TDevice& device) {
    std::unordered_set<std::string> keys;
    const std::string section = VarsSectionKey(device.Name.view());
    for (int32_t d = 0; d < list.Count(); ++d) {
        const TDevice* other = list.Device(d);
        if (!other || other->KeptLines.empty()) continue;
        if (other != &device && VarsSectionKey(other->Name.view()) != section) continue;
        // Kept lines count with no owner exclusion, so even `self` cannot reuse such a name.
        for (const TKeptLine& line : other->KeptLines) keys.insert(TagKey(line.key));
    }
    return keys;
}

}  // namespace

bool MainController::tagNameTaken(const TDevice& device, const TTagOPC* self, std::string_view name) const {
    const std::string key = TagKey(name);
    // Example: for "t1", a kept line or another section tag whose TagKey equals TagKey("t1") makes
    // it taken; `self` is skipped so an unchanged name passes.
    bool taken = KeptKeys(project_->DeviceList(), device).count(key) > 0;
    ForEachSectionTag(project_->DeviceList(), device, [&](const TDevice&, int32_t, const TTagOPC& tag) {
        if (!taken && &tag != self && TagKey(tag.Name.view()) == key) taken = true;
    });
    return taken;
}

std::unordered_set<std::string> MainController::sectionTagKeys(const TDevice& device, int32_t from) const {
    std::unordered_set<std::string> keys = KeptKeys(project_->DeviceList(), device);
    ForEachSectionTag(project_->DeviceList(), device, [&](const TDevice& owner, int32_t index, const TTagOPC& tag) {
        // AddTagExecute passes TagCount(), so every own tag counts; a smaller `from` leaves out
        // the device's tags at and after that index.
        if (&owner != &device || index < from) keys.insert(TagKey(tag.Name.view()));
    });
    return keys;
}

bool MainController::deviceNameTaken(const TDevice* self, std::string_view name) const {
    // Compared as the device will keep it, cut to its field.
    const std::string section = VarsSectionKey(name.substr(0, kDeviceNameMax));
    const TDeviceList& list = project_->DeviceList();
    for (int32_t d = 0; d < list.Count(); ++d) {
        const TDevice* other = list.Device(d);
        // A null `self`, as when adding a device, checks against every device.
        if (other && other != self && VarsSectionKey(other->Name.view()) == section) return true;
    }
    return false;
}

StoreResult MainController::storeDevicePage(TDevice& device) {
    return StoreDeviceControls(devicePage_, device,
                               [&](std::string_view name) { return deviceNameTaken(&device, name); });
}

StoreResult MainController::storeTagPage(TTagOPC& tag) {
    const TDevice* device = currentDevice();
    return StoreTagControls(tagPage_, tag, [&](std::string_view name) {
        // With no current device, no tag name counts as taken.
        return device && tagNameTaken(*device, &tag, name);
    });
}

void MainController::UpdateModemControls() {
    vrt::cfg::UpdateModemControls(devicePage_);
    view_->ModemControlsChanged();
}

void MainController::reportBadNumber(const std::optional<std::string>& text) {
    if (text) ui_.ErrorBox(ConversionErrorText(*text));
}

// A name stored outside typing becomes the one a refusal falls back to. A
// refused name brings back the name the object had before the user began
// to type (typing stores every good name it passes through: "t" on the way
// to a refused "t1"), and the edit shows it again, so the next write-back
// does not refuse the same text once more.
void MainController::refuseTagName(const StoreResult& result) {
    TTagOPC* tag = currentTag();
    // An accepted name becomes the new fallback.
    if (!result.badName) {
        if (tag) tagNameKept_ = tag->Name.str();
        return;
    }
    // The model and its node are reverted only when the name actually differs from the fallback.
    if (tag && tag->Name.view() != tagNameKept_) {
        tag->Name.assign(tagNameKept_);
        if (TagNode) tree_.SetText(TagNode, TagNodeText(*tag));
    }
    // The page shows the model's name again, so the next write-back stores that name instead of
    // the refused text.
    if (tag) tagPage_.name = tag->Name.str();
    view_->TagPageFilled();
    ui_.ErrorBox(*result.badName);
}

void MainController::refuseDeviceName(const StoreResult& result) {
    TDevice* device = currentDevice();
    if (!result.badName) {
        if (device) deviceNameKept_ = device->Name.str();
        return;
    }
    if (device && device->Name.view() != deviceNameKept_) {
        device->Name.assign(deviceNameKept_);
        if (DeviceNode) tree_.SetText(DeviceNode, DeviceNodeText(*device));
    }
    if (device) devicePage_.name = device->Name.str();
    view_->DevicePageFilled();
    ui_.ErrorBox(*result.badName);
}

void MainController::ApplyDevicePage(bool typing) {
    TDevice* device = currentDevice();
    // writingBack_ stops a nested write-back that storing or SetText might set off through view
    // signals.
    if (!device || writingBack_) return;
    writingBack_ = true;
    ProjectModified = true;
    const StoreResult result = storeDevicePage(*device);
    if (DeviceNode) tree_.SetText(DeviceNode, DeviceNodeText(*device));
    reportBadNumber(result.badNumber);
    // While typing, neither an accepted name nor a refusal that may wait reaches refuseDeviceName,
    // so the fallback stays the name from before typing.
    if (!typing || (result.badName && !result.badNameMayWait)) refuseDeviceName(result);
    writingBack_ = false;
}

void MainController::ApplyTagPage(bool typing) {
    TTagOPC* tag = currentTag();
    if (!tag || writingBack_) return;
    ProjectModified = true;
    const StoreResult result = storeTagPage(*tag);
    if (TagNode) {
        tree_.SetText(TagNode, TagNodeText(*tag));
        // Both images follow the tag, since a stored page can change what TagImage returns.
        tree_.SetImages(TagNode, TagImage(*tag), TagImage(*tag));
    }
    if (!typing || (result.badName && !result.badNameMayWait)) refuseTagName(result);
}

void MainController::RefPribExecute() {
    // Ignored while Filling, so filling a page never writes it back.
    if (!Filling) ApplyDevicePage();
}

void MainController::RefTagExecute() {
    if (!Filling) ApplyTagPage();
}

void MainController::TabSheet4Show() {
    // Copies the project texts into the page; StoreProjectInfo copies them back.
    projectPage_.name = project_->ProjectName;
    projectPage_.description = project_->Description;
    view_->ProjectPageFilled();
}

void MainController::StoreProjectInfo() {
    // An edited name or description is a change like any other, so the
    // prompts keep it from being dropped unsaved.
    if (project_->ProjectName != projectPage_.name || project_->Description != projectPage_.description)
        ProjectModified = true;
    project_->ProjectName = projectPage_.name;
    project_->Description = projectPage_.description;
}

void MainController::commitPages(bool forCommand) {
    if (TDevice* device = currentDevice()) {
        const StoreResult result = storeDevicePage(*device);
        if (result.changed) ProjectModified = true;
        if (forCommand && DeviceNode) tree_.SetText(DeviceNode, DeviceNodeText(*device));
        reportBadNumber(result.badNumber);
        // Called on every commit, so a good name here also updates the fallback.
        refuseDeviceName(result);
    }
    if (TTagOPC* tag = currentTag()) {
        const StoreResult result = storeTagPage(*tag);
        if (result.changed) ProjectModified = true;
        if (forCommand && TagNode) {
            tree_.SetText(TagNode, TagNodeText(*tag));
            tree_.SetImages(TagNode, TagImage(*tag), TagImage(*tag));
        }
        refuseTagName(result);
    }
    // Only commands store the project page; the selection handler leaves it alone.
    if (forCommand) StoreProjectInfo();
}

}  // namespace vrt::cfg
