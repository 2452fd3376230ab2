/*
 * Passes a dataset's state and events on to the links joined to a source. State changes go through
 * NotifyActive, which caches the state in state_ and lets each link compare it with its own flags;
 * other events go through DataEvent, which calls one hook per link and then the source's own
 * handler. Loops run over copies of links_, since a hook may join or part links.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/db_messages.h"

namespace vellora::db {

TDataSource::~TDataSource() {
  // SetDataSource(nullptr) calls RemoveLink, which edits links_, so the loop needs its own copy.
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->SetDataSource(nullptr);
  if (dataset_) dataset_->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* dataset) {
  if (dataset == dataset_) return;
  // A dataset that follows one of the datasets this source feeds would
  // notify itself in a loop.
  if (dataset) {
    // Climbs from the new dataset through its masters. If A feeds detail B through this source,
    // joining this source to B finds itself at the first step and throws, with the old join still
    // intact.
    for (TDataSource* up = dataset->GetDataSource(); up;) {
      if (up == this) throw EDatabaseError(kSCircularDataLink);
      up = up->DataSet() ? up->DataSet()->GetDataSource() : nullptr;
    }
  }
  if (dataset_) dataset_->RemoveDataSource(this);
  dataset_ = dataset;
  if (dataset_) dataset_->AddDataSource(this);
  NotifyActive();
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  NotifyActive();
}

void TDataSource::NotifyActive() {
  const TDataSetState now = (dataset_ && enabled_) ? dataset_->State() : TDataSetState::dsInactive;
  const bool state_changed = now != state_;
  // Stored before the links run, because UpdateState reads it back through State().
  state_ = now;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) l->UpdateState();
  if (state_changed && OnStateChange) OnStateChange(*this);
}

void TDataSource::DataSetStateChanged() {
  NotifyActive();
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  // A link joined to an already open source becomes active at once, without waiting for the next
  // event.
  link->UpdateState();
}

void TDataSource::RemoveLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

void TDataSource::DataEvent(TDataEvent event, const void* info) {
  if (!enabled_ || state_ == TDataSetState::dsInactive) return;
  for (TDataLink* l : std::vector<TDataLink*>(links_)) {
    if (!l->Active()) continue;
    switch (event) {
      case TDataEvent::deFieldChange:
      case TDataEvent::deRecordChange:
        l->RecordChanged(static_cast<const TField*>(info));
        break;
      case TDataEvent::deDataSetChange:
        l->DataSetChanged();
        break;
      case TDataEvent::deDataSetScroll:
        // info points at the signed number of records moved; null counts as 0.
        l->DataSetScrolled(info ? *static_cast<const int*>(info) : 0);
        break;
      case TDataEvent::deLayoutChange:
        l->LayoutChanged();
        break;
      case TDataEvent::deUpdateRecord:
        l->UpdateData();
        break;
      case TDataEvent::deCheckBrowseMode:
        l->CheckBrowseMode();
        break;
      default:
        break;
    }
  }
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      if (OnDataChange) OnDataChange(*this, static_cast<const TField*>(info));
      break;
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

TDataLink::~TDataLink() {
  if (source_) source_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_) source_->RemoveLink(this);
  source_ = source;
  // AddLink already refreshes the link's state, so only parting needs an explicit call.
  if (source_)
    source_->AddLink(this);
  else
    UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return source_ ? source_->DataSet() : nullptr;
}

void TDataLink::UpdateState() {
  const TDataSetState s = source_ ? source_->State() : TDataSetState::dsInactive;
  // Going from dsEdit to dsInactive runs ActiveChanged first and EditingChanged second; going from
  // dsBrowse to dsEdit runs EditingChanged alone.
  SetActive(s != TDataSetState::dsInactive);
  const bool editing = s == TDataSetState::dsEdit || s == TDataSetState::dsInsert;
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::SetActive(bool value) {
  if (value == active_) return;
  active_ = value;
  ActiveChanged();
}

}  // namespace vellora::db
