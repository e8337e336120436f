// Workers: request/reply traffic, the producer/consumer buffer hand-over, worker endings that
// must not strand buffers, and waiting on several workers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "frame/op_window_link.h"
#include "frame/worker.h"
#include "platform/thread.h"

namespace vantrel::engine {
namespace {

constexpr size_t kSector = 2048;
constexpr size_t kBuffer = 32 * kSector;

// The record the producer writes into sector `index`: a length that is not a sector multiple
// and a fill byte, so that the consumer can check content and padding.
size_t RecordLength(uint64_t index) { return 1 + (index * 7919) % kSector; }
uint8_t RecordByte(uint64_t index) { return static_cast<uint8_t>(1 + index % 251); }

TEST(WorkerHandOver, MovesOneGigabyteWithSectorPadding) {
    constexpr uint64_t kSectors = (1ull << 30) / kSector;
    CWorker producer;
    ASSERT_TRUE(producer.Start([](CWorker& w) {
        w.SetTotal(static_cast<int64_t>(kSectors));
        for (uint64_t i = 0; i < kSectors; ++i) {
            size_t length = RecordLength(i);
            // Ask in two pieces to exercise blocks smaller than a record.
            size_t first = length / 2;
            auto a = w.GetOutputBlock(first, false);
            ASSERT_EQ(a.size, first);
            std::memset(a.data, RecordByte(i), a.size);
            auto b = w.GetOutputBlock(length - first, false);
            ASSERT_EQ(b.size, length - first);
            std::memset(b.data, RecordByte(i), b.size);
            w.AddProgress(1);
            w.CommitOutput(kSector);
        }
        w.FinishOutput();
    }));
    for (int i = 0; i < 6; ++i) ASSERT_GT(producer.Send(CWorkerMessage::Create(kCodeNormal, kBuffer)), 0);

    uint64_t sector = 0;
    bool ended = false;
    while (!ended) {
        WorkerMessagePtr m = producer.WaitReply();
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->result == kResultOk || m->result == kResultEnd) << m->result;
        ASSERT_EQ(m->dataLength % kSector, 0);
        if (m->result == kResultOk) {
            ASSERT_EQ(static_cast<size_t>(m->dataLength), kBuffer);
        }
        for (int64_t off = 0; off < m->dataLength; off += kSector, ++sector) {
            const uint8_t* s = m->Payload() + off;
            size_t length = RecordLength(sector);
            ASSERT_EQ(s[0], RecordByte(sector));
            ASSERT_EQ(s[length - 1], RecordByte(sector));
            if (length < kSector) {
                ASSERT_EQ(s[length], 0) << "sector " << sector;
                ASSERT_EQ(s[kSector - 1], 0);
                ASSERT_TRUE(std::all_of(s + length, s + kSector, [](uint8_t c) { return c == 0; }));
            }
        }
        if (m->result == kResultEnd) {
            ended = true;
        } else {
            m->Reset();
            std::memset(m->Payload(), 0xEE, m->Capacity());  // stale bytes must not leak into padding
            producer.Send(std::move(m));
        }
    }
    EXPECT_EQ(sector, kSectors);
    producer.Stop();
}

TEST(WorkerEnding, QueuedRequestsComeBackAndNoWaitHangs) {
    // The worker takes one request and ends; the four still queued must come back (result 5),
    // then the end notice, then WaitReply gives none instead of blocking.
    std::atomic<bool> go{false};
    CWorker worker;
    ASSERT_TRUE(worker.Start([&](CWorker& w) {
        while (!go.load()) std::this_thread::yield();
        w.GetRequest();
        w.Reply(kResultOk);
    }));
    for (int i = 0; i < 5; ++i) worker.Send(CWorkerMessage::Create(kCodeNormal, 16));
    go = true;
    int ok = 0, returned = 0, notices = 0;
    while (WorkerMessagePtr m = worker.WaitReply()) {
        if (m->endNotice) ++notices;
        else if (m->result == kResultOk) ++ok;
        else if (m->result == kResultWorkerEnded) ++returned;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(returned, 4);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(worker.Outstanding(), 0);
    EXPECT_EQ(worker.Send(CWorkerMessage::Create(kCodeNormal, 16)), -1) << "a worker that ended takes no requests";
    EXPECT_EQ(worker.WaitReply(), nullptr);
}

TEST(WorkerReplies, FailedReplyIsNoneAndFreed) {
    CWorker worker;
    ASSERT_TRUE(worker.Start([](CWorker& w) {
        for (;;) {
            CWorkerMessage* m = w.GetRequest();
            w.Reply(m->dataLength == 8 ? kResultFailed : kResultOk);
        }
    }));
    worker.Send(CWorkerMessage::Create(kCodeNormal, 8));
    worker.Send(CWorkerMessage::Create(kCodeNormal, 16));
    EXPECT_EQ(worker.WaitReply(), nullptr);  // result 4: none, and the message is freed (ASan)
    WorkerMessagePtr second = worker.WaitReply();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->result, kResultOk);
    EXPECT_EQ(worker.Outstanding(), 0);
    worker.Stop();
}

TEST(WorkerStop, StopOnTheWorkersOwnThreadEndsItWithoutJoiningItself) {
    CWorker worker;
    ASSERT_TRUE(worker.Start([](CWorker& w) {
        w.Stop();      // must not try to join its own thread
        w.GetRequest();  // ends here
        ADD_FAILURE() << "the worker went on after stopping itself";
    }));
    WorkerMessagePtr m = worker.WaitReply();
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->endNotice);
    worker.Stop();
}

TEST(WorkerOutOfMemory, UnallocatedBufferFailsTheWorkerWithTheText) {
    // A request whose payload could not be allocated has capacity 0; the producer treats it as an
    // allocation failure: status "Out of memory", reply 4 (freed by WaitReply), worker ends.
    CWorker worker;
    ASSERT_TRUE(worker.Start([](CWorker& w) { w.GetOutputBlock(10, true); }));
    worker.Send(CWorkerMessage::Create(kCodeNormal, 0));
    EXPECT_EQ(worker.WaitReply(), nullptr);
    WorkerMessagePtr notice = worker.WaitReply();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->endNotice);
}

TEST(WorkerThreads, RefusedThreadCreationIsAResult) {
    platform::SetThreadCreationFailsForTesting(true);
    CWorker worker;
    bool started = worker.Start([](CWorker&) {});
    platform::SetThreadCreationFailsForTesting(false);
    EXPECT_FALSE(started);
    EXPECT_EQ(worker.Send(CWorkerMessage::Create(kCodeNormal, 4)), -1);
    EXPECT_EQ(worker.WaitReply(), nullptr);
}

TEST(WaitObject, OneWaitCoversSeveralWorkersAndTheAbort) {
    // The write pump waits for whichever of two workers answers first, or for an abort.
    auto waiter = std::make_shared<platform::WaitObject>();
    CWorker a, b;
    auto echo = [](CWorker& w) {
        for (;;) {
            w.GetRequest();
            w.Reply(kResultOk);
        }
    };
    ASSERT_TRUE(a.Start(echo));
    ASSERT_TRUE(b.Start(echo));
    a.AttachReplyWaiter(waiter);
    b.AttachReplyWaiter(waiter);
    COpWindowLink link;
    link.AttachAbortWaiter(waiter);

    b.Send(CWorkerMessage::Create(kCodeNormal, 4));
    a.Send(CWorkerMessage::Create(kCodeNormal, 4));
    int got = 0;
    while (got < 2) {
        uint64_t epoch = waiter->Epoch();
        for (CWorker* w : {&a, &b})
            while (WorkerMessagePtr m = w->TryReply()) ++got;
        if (got < 2) {
            ASSERT_TRUE(waiter->WaitFor(epoch, std::chrono::seconds(10)));
        }
    }
    uint64_t epoch = waiter->Epoch();
    std::thread presser([&] { link.ReportAbort(); });
    ASSERT_TRUE(waiter->WaitFor(epoch, std::chrono::seconds(10)));
    presser.join();
    EXPECT_EQ(link.GetState(), COpWindowLink::kStateAbort);
    a.DetachReplyWaiter(waiter);
    b.DetachReplyWaiter(waiter);
    link.DetachAbortWaiter(waiter);
}

}  // namespace
}  // namespace vantrel::engine
