// clock.cc - the wall clock seam: the system clock, or a virtual one that tests move.
#include <sentrel/clock.h>

#include <atomic>

namespace {

std::atomic<bool> virtual_clock{false};
std::atomic<long long> virtual_usec{0};  // microseconds since the epoch

}  // namespace

extern "C" {

void sl_gettimeofday(struct timeval *tv) {
	if (!virtual_clock.load(std::memory_order_acquire)) {
		gettimeofday(tv, nullptr);
		return;
	}
	// A relaxed load is enough: the acquire load of the flag pairs with the release store in
	// sl_clock_set, so the time set there is visible here.
	long long now = virtual_usec.load(std::memory_order_relaxed);
	tv->tv_sec = (time_t)(now / 1000000);
	tv->tv_usec = (suseconds_t)(now % 1000000);
}

time_t sl_time(void) {
	if (!virtual_clock.load(std::memory_order_acquire))
		return time(nullptr);
	return (time_t)(virtual_usec.load(std::memory_order_relaxed) / 1000000);
}

void sl_clock_set(time_t sec, long usec) {
	// The time is stored before the flag, so a reader that sees the virtual clock switched on
	// can't find an unset time.
	virtual_usec.store((long long)sec * 1000000 + usec, std::memory_order_relaxed);
	virtual_clock.store(true, std::memory_order_release);
}

void sl_clock_advance(long long usec) {
	// Advancing from the real clock first freezes the present time, so the step is added to now
	// and not to the epoch.
	if (!virtual_clock.load(std::memory_order_acquire)) {
		struct timeval tv;
		gettimeofday(&tv, nullptr);
		sl_clock_set(tv.tv_sec, tv.tv_usec);
	}
	virtual_usec.fetch_add(usec, std::memory_order_relaxed);
}

void sl_clock_real(void) { virtual_clock.store(false, std::memory_order_release); }

int sl_clock_is_virtual(void) { return virtual_clock.load(std::memory_order_acquire) ? 1 : 0; }

}  // extern "C"
