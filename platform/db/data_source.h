// TDataSource and TDataLink: how a dataset's changes reach the things that
// follow it (a detail table's master link, controls). A data source joins
// one dataset to any number of links; the dataset's DataEvent goes to every
// enabled source, which turns it into the link's notifications.
//
// Contract: a link's ActiveChanged runs whenever the source's dataset opens
// or closes, or the link is joined to or parted from an active source;
// RecordChanged(field) after a field change (field set) or when the record
// was replaced (nullptr); DataSetScrolled after the dataset moved;
// CheckBrowseMode before the dataset moves or closes, so a detail can post
// first. Sources, datasets and links detach from each other when destroyed.
// Who may call: components that link datasets (master-detail) and controls.
#pragma once

#include <functional>
#include <vector>

#include "platform/db/db_types.h"

namespace vellora::db {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;
  ~TDataSource();

  TDataSet* DataSet() const { return dataset_; }
  // Joins a dataset ("Circular datalinks are not allowed" when the dataset's
  // master chain leads back to a dataset this source feeds).
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // The dataset's state, dsInactive without a dataset or while disabled.
  TDataSetState State() const { return state_; }

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, const TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

  // Called by the dataset.
  void DataEvent(TDataEvent event, const void* info);
  void DataSetStateChanged();

 private:
  friend class TDataLink;
  friend class TDataSet;
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  void NotifyActive();

  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  // The source's dataset, or nullptr.
  TDataSet* DataSet() const;
  // True while the source has an open dataset.
  bool Active() const { return active_; }
  // True while the dataset is in edit or insert state.
  bool Editing() const { return editing_; }

 protected:
  friend class TDataSource;
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(const TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  void SetActive(bool value);
  void UpdateState();

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
};

}  // namespace vellora::db
