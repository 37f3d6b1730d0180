/*
 * Simulates a screen, keyboard, ports, host and disk whose behaviour the caller scripts and can
 * inspect afterwards. Key presses are queued with times and reach the key buffer only when a call
 * finds them due by the clock; port writes are turned into timed tones by the same kind of clock
 * reading. The disk works on real files in a scratch folder through PosixDisk: most calls are
 * logged, then checked against the scripted faults, and only then passed on.
 */
#include "platform/sim/sim_machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/file_ranges.h"
#include "platform/posix/posix_disk.h"
#include "platform/sim/scratch_dir.h"

namespace vant::sim {

// --- display ---

std::string SimDisplay::Row(int row) const {
  std::string out;
  for (int c = 1; c <= TextPage::kCols; ++c) out.push_back(static_cast<char>(page_.At(row, c).ch));
  return out;
}

// Only spaces are cut, so a zero byte or another blank-looking character at the end of the row
// stays.
std::string SimDisplay::Trimmed(int row) const {
  std::string s = Row(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string SimDisplay::Dump() const {
  std::string out;
  for (int r = 1; r <= TextPage::kRows; ++r) {
    out += Trimmed(r);
    if (r != TextPage::kRows) out.push_back('\n');
  }
  return out;
}

// --- keyboard ---

void SimKeyboard::PressAt(std::int64_t atNs, Key key, bool hasChar) {
  Event e{atNs, key, hasChar};
  // Goes in behind events of the same time, so equal times keep the order of the calls. TypeAt
  // relies on this, as it gives all its characters one time.
  auto it = events_.begin();
  while (it != events_.end() && it->at <= atNs) ++it;
  events_.insert(it, e);
}

void SimKeyboard::TypeAt(std::int64_t atNs, std::string_view text) {
  for (char c : text) PressAt(atNs, Key{static_cast<std::uint8_t>(c), 0}, true);
}

// A press without a character leaves the queue but never enters the buffer: it can end a wait, yet
// gives ReadKey nothing.
void SimKeyboard::Pump() {
  while (!events_.empty() && events_.front().at <= clock_.NowNs()) {
    if (events_.front().hasChar) buffer_.push_back(events_.front().key);
    events_.pop_front();
  }
}

bool SimKeyboard::KeyReady() {
  Pump();
  return !buffer_.empty();
}

Key SimKeyboard::ReadKey() {
  Pump();
  while (buffer_.empty()) {
    // Nothing scripted could ever fill the buffer now, so the call throws instead of waiting
    // forever.
    if (events_.empty()) throw InputExhausted{};
    clock_.SleepUntilNs(events_.front().at);
    Pump();
  }
  const Key k = buffer_.front();
  buffer_.pop_front();
  return k;
}

void SimKeyboard::Flush() {
  ++flushes;
  // Moves the due presses over first so that they are discarded too; later ones stay scripted.
  Pump();
  buffer_.clear();
}

// Presses already due are pumped away first, so a key waiting in the buffer does not end the wait.
// The press that does stays queued for the next Pump.
WaitEnd SimKeyboard::WaitForPress(std::optional<std::int64_t> deadlineNs) {
  Pump();
  if (noKeyboard) {
    if (!deadlineNs) return WaitEnd::kKeyPressed;
    clock_.SleepUntilNs(*deadlineNs);
    return WaitEnd::kTimedOut;
  }
  // A press at the deadline itself wins: with both at 500 the result is kKeyPressed.
  if (!events_.empty() && (!deadlineNs || events_.front().at <= *deadlineNs)) {
    clock_.SleepUntilNs(events_.front().at);
    return WaitEnd::kKeyPressed;
  }
  if (!deadlineNs) throw InputExhausted{};
  clock_.SleepUntilNs(*deadlineNs);
  return WaitEnd::kTimedOut;
}

// --- ports ---

std::uint8_t SimPorts::In(std::uint16_t port) {
  return Read(port);
}

// Must run after Apply, since it compares the new port state with the open tone. A divisor going
// from 1000 to 2000 at time 50 closes the first tone at 50 and opens the second there.
void SimPorts::ToneBoundary() {
  const std::int64_t now = clock_.NowNs();
  const bool on = port::SpeakerSounds(port61);
  if (sounding_ && (!on || sounding_->divisor != divisor)) {
    sounding_->endNs = now;
    if (sounding_->endNs > sounding_->startNs) tones_.push_back(*sounding_);
    sounding_.reset();
  }
  if (on && !sounding_) sounding_ = Tone{now, now, divisor};
}

void SimPorts::Out(std::uint16_t port, std::uint8_t value) {
  writes.push_back(Write{clock_.NowNs(), port, value});
  if (Apply(port, value)) ToneBoundary();
}

std::vector<SimPorts::Tone> SimPorts::Tones() const {
  std::vector<Tone> out = tones_;
  if (sounding_) {
    // Works on a copy, so asking in the middle of a tone does not split it.
    Tone t = *sounding_;
    t.endNs = clock_.NowNs();
    out.push_back(t);
  }
  return out;
}

// --- host ---

void SimHost::Poll() {
  ++polls;
  if (polls == stopAtPoll) throw HostStop{stopSignal};
}

// --- disk ---

SimDisk::SimDisk() {
  root_ = MakeScratchDir("vantorellis-sim");
  // The empty name creates the work folder itself, before PosixDisk is given its path.
  MakeDir("");
  disk_ = std::make_unique<PosixDisk>(root_, WorkDir());
}

SimDisk::~SimDisk() {
  std::error_code ec;
  // Deleting entries needs the owner's rights on root_, which may have been taken away. The error
  // code keeps the destructor from throwing.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
}

void SimDisk::WriteFile(const std::string& hostName, std::string_view bytes) const {
  std::ofstream f(WorkDir() + "/" + hostName, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + hostName);
}

void SimDisk::MakeDir(const std::string& hostName) const {
  std::filesystem::create_directories(WorkDir() + "/" + hostName);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string SimDisk::ReadHostFile(const std::string& hostName) const {
  std::ifstream f(WorkDir() + "/" + hostName, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Whenever this returns it holds a value, so callers dereference it unchecked.
std::optional<DosResult> SimDisk::Critical(CriticalKind kind) {
  if (CriticalErrorHandler* h = disk_->CriticalHandler()) h->OnCriticalError(kind);
  return DosResult::Fail(doserr::kGeneralFailure);
}

DosResult SimDisk::CurrentDirectory(std::uint8_t drive, std::string& out) {
  calls.push_back("cwd " + std::to_string(drive));
  if (currentDirError) return DosResult::Fail(*currentDirError);
  return disk_->CurrentDirectory(drive, out);
}

DosResult SimDisk::OpenForRead(std::string_view name, std::uint16_t& handle) {
  calls.push_back("open " + std::string(name));
  if (!vanishOnOpen.empty()) ::unlink((WorkDir() + "/" + vanishOnOpen).c_str());
  if (openCritical) return *Critical(*openCritical);
  if (openError) return DosResult::Fail(*openError);
  return disk_->OpenForRead(name, handle);
}

DosResult SimDisk::Read(std::uint16_t handle, std::uint8_t* buf, std::uint16_t count,
                        std::uint16_t& got) {
  calls.push_back("read " + std::to_string(handle) + " " + std::to_string(count));
  // The index of this read, counted even if it fails; the change and the fault below are matched
  // against it.
  const std::size_t n = reads++;
  got = 0;
  if (changeAtRead && changeAtRead->atRead == n) {
    const std::string path = WorkDir() + "/" + changeAtRead->name;
    if (changeAtRead->size) {
      if (::truncate(path.c_str(), static_cast<off_t>(*changeAtRead->size)) != 0) {
        throw std::runtime_error("truncate failed");
      }
    } else {
      ::unlink(path.c_str());
    }
  }
  if (readFault && readFault->atRead == n) {
    if (readFault->critical) return *Critical(*readFault->critical);
    return DosResult::Fail(readFault->dosError);
  }
  return disk_->Read(handle, buf, count, got);
}

Disk::Ahead SimDisk::ReadAhead(std::uint16_t handle, std::uint16_t count) {
  // Nothing at or past a read that a fault or a change is set for: that read is made for real.
  std::size_t readsLeft = SIZE_MAX;
  for (const std::size_t at :
       {readFault ? readFault->atRead : SIZE_MAX, changeAtRead ? changeAtRead->atRead : SIZE_MAX}) {
    // An index already passed sets no limit. With reads at 3 and a fault at 5, two reads are left,
    // so 4096 bytes offered at count 512 are cut to 1024.
    if (at >= reads) readsLeft = std::min(readsLeft, at - reads);
  }
  if (!aheadOffered || readsLeft == 0) return {};
  Ahead ahead = disk_->ReadAhead(handle, count);
  // Dividing avoids overflow, as readsLeft is huge when nothing is set; count must not be zero.
  if (readsLeft < ahead.size / count) ahead.size = readsLeft * count;
  return ahead;
}

void SimDisk::TakeAhead(std::uint16_t handle, std::uint16_t count, std::size_t n) {
  // Recorded as the reads that would have delivered the bytes.
  for (std::size_t taken = 0; taken < n; taken += count) {
    calls.push_back("read " + std::to_string(handle) + " " + std::to_string(count));
    // Keeps atRead meaning the same read whether or not bytes were taken ahead.
    ++reads;
  }
  disk_->TakeAhead(handle, count, n);
}

DosResult SimDisk::Close(std::uint16_t handle) {
  calls.push_back("close " + std::to_string(handle));
  return disk_->Close(handle);
}

DosResult SimDisk::Seek(std::uint16_t handle, std::uint64_t offset) {
  calls.push_back("seek " + std::to_string(handle) + " " + std::to_string(offset));
  return disk_->Seek(handle, offset);
}

// Not logged, and reads through the result bypass Read, so they meet no scripted fault and are not
// counted.
std::unique_ptr<FileRanges> SimDisk::Ranges(std::uint16_t handle) {
  if (!rangesOffered) return nullptr;
  return disk_->Ranges(handle);
}

DosResult SimDisk::FindFirst(std::string_view pattern, std::uint16_t attr, std::uint8_t* dta) {
  calls.push_back("find " + std::string(pattern) + " " + std::to_string(attr));
  if (findCritical) return *Critical(*findCritical);
  if (findError) return DosResult::Fail(*findError);
  return disk_->FindFirst(pattern, attr, dta);
}

// --- worker threads ---

bool SimWorkerThreads::Start(std::function<void()> body) {
  // A refused start leaves the count alone, so every later one is refused too while failFrom stays
  // put.
  if (failFrom >= 0 && started >= failFrom) return false;
  ++started;
  threads_.emplace_back(std::move(body));
  return true;
}

void SimWorkerThreads::JoinAll() {
  for (std::thread& t : threads_) t.join();
  // A thread can be joined only once; clearing lets JoinAll be called again.
  threads_.clear();
}

// --- machine ---

SimMachine::SimMachine()
    : machine_{display, keyboard, clock,   ports,   disk,
               streams, host,     session, workers, kStringSpace} {}

} // namespace vant::sim
