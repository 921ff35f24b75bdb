#pragma once

#include "core/UsableCpus.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Batches made on worker threads ahead of the one thread that takes them, in order: batch b is
// made into slot b % slots(), and a slot is made again only once the batch that last held it has
// been taken and done with. So the memory in flight is the slots' whatever the number of batches,
// and a worker that falls behind does not stall the taker while another slot is ready. Where no
// thread can be had, or there is a single batch, the taking thread makes each batch itself.
namespace core {

template <class Made>
class OrderedBatches {
public:
    // make(batch, slot, worker) makes a batch into the slot's memory, worker counting from 0 for
    // the workers' scratch (the taking thread, when it makes them itself, is worker 0).
    using Make = std::function<Made(std::size_t batch, std::size_t slot, std::size_t worker)>;

    // How many workers to start for that many batches: one per usable processor, at most `most`,
    // and none for a single batch, which the taking thread makes where it takes it.
    static std::size_t workersFor(std::size_t batches, std::size_t most)
    {
        return batches > 1 ? std::min({std::size_t{usableCpus()}, most, batches}) : 0;
    }

    // At most this many slots: one per worker, the one being taken and one ready.
    static constexpr std::size_t mostSlots(std::size_t workers) { return workers > 0 ? workers + 2 : 1; }

    // The owner sets aside memory for mostSlots(workers) slots before the workers start.
    OrderedBatches(std::size_t batches, std::size_t workers, Make make)
        : batches_(batches), make_(std::move(make))
    {
        slots_.resize(mostSlots(workers));
        workers_.reserve(workers);
        try {
            while (workers_.size() < workers)
                workers_.emplace_back(&OrderedBatches::work, this, workers_.size());
        } catch (const std::system_error&) {
            // Fewer workers, or none: then the taking thread makes every batch itself, in slot 0.
            if (workers_.empty())
                slots_.resize(1);
        }
    }

    ~OrderedBatches()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        slotFreed_.notify_all();
        for (std::thread& worker : workers_)
            worker.join();
    }

    OrderedBatches(const OrderedBatches&) = delete;
    OrderedBatches& operator=(const OrderedBatches&) = delete;

    std::size_t slots() const { return slots_.size(); }

    // The next batch, from the first, once it is made; the batch taken before it is done with.
    // Rethrows what making it threw.
    Made take()
    {
        const std::size_t batch = taken_++;
        if (workers_.empty())
            return make_(batch, 0, 0);
        Slot& slot = slots_[batch % slots_.size()];
        std::unique_lock lock(mutex_);
        released_ = batch;
        slotFreed_.notify_all();
        made_.wait(lock, [&] { return slot.batch == batch; });
        if (slot.failure)
            std::rethrow_exception(slot.failure);
        return slot.made;
    }

private:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    struct Slot {
        std::size_t batch = None;  // the batch it holds, made
        Made made{};
        std::exception_ptr failure;
    };

    void work(std::size_t worker)
    {
        for (;;) {
            std::size_t batch;
            {
                std::unique_lock lock(mutex_);
                slotFreed_.wait(lock, [&] {
                    return stopping_ || next_ >= batches_ || next_ < released_ + slots_.size();
                });
                if (stopping_ || next_ >= batches_)
                    return;
                batch = next_++;
            }
            const std::size_t slotIndex = batch % slots_.size();
            Made made{};
            std::exception_ptr failure;
            try {
                made = make_(batch, slotIndex, worker);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                Slot& slot = slots_[slotIndex];
                slot.batch = batch;
                slot.made = made;
                slot.failure = failure;
            }
            made_.notify_one();
        }
    }

    const std::size_t batches_;
    const Make make_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable slotFreed_;
    std::condition_variable made_;
    std::size_t next_ = 0;      // the next batch a worker makes
    std::size_t released_ = 0;  // the batches before it are done with
    std::size_t taken_ = 0;     // known to the taking thread alone
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace core
