// ProtocolRunner: the skeleton of one request and its reply on a fresh connection to the server
// that holds a file: build the channel the connection's settings call for, fill the request,
// run it, act on the result. DownloadRunner and ShareLinkRunner fill it in.
// Created by the version download manager for one job, moved to a task's run thread, started
// once and deleted by the task after its end (see ProtocolTask).
// start() and the job's steps run on the run thread. abort() and slotUpdateProgress() run on the
// owner's thread: abort only writes the atomic abort flag (handed to the channel before it
// opens, so connect and TLS set-up give up too), and the progress read takes m_stream_lock.
#pragma once

#include "clientdb/system_db_records.h"
#include "wire/pobject.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Channel;
class PStream;

class ProtocolRunner : public QObject {
    Q_OBJECT
public:
    explicit ProtocolRunner(const PathInfo& path_info);
    // Deletes the stream, the channel and the request, in that order.
    ~ProtocolRunner() override;
    ProtocolRunner(const ProtocolRunner&) = delete;
    ProtocolRunner& operator=(const ProtocolRunner&) = delete;

    const PathInfo& getPathInfo() const { return m_path_info; }
    const PObject* getRequest() const { return m_request.get(); }
    // Whether abort() was called (any thread).
    bool isAbortSet() const;

signals:
    void sigUpdateProgress(uint64_t progress, uint64_t total);
    void sigJobDone(int code);

public slots:
    // The whole job on the calling (run) thread: build, make, run, then handleJobDone always.
    void start();
    // Raises the abort flag; the channel gives up its blocking step within a wait slice.
    void abort();
    // Emits the stream's bytes so far and total; nothing before the stream exists.
    void slotUpdateProgress();

protected:
    // Channel for the record's route, abort flag and idle limit set, opened to the server and
    // upgraded to TLS when the connection asks for it. 0 or positive, else negative (-3: no
    // channel for the route).
    virtual int buildConnection();
    virtual void makeRequest() = 0;
    virtual int runProtocol(PObject& response) = 0;
    // Emits sigJobDone(rc).
    virtual void handleJobDone(int rc, const PObject& response);

    // The job's stream, made once with its receive folder (<data folder>/tmp, created private);
    // names of the payload files it creates are kept for removal (receivedFiles()).
    PStream& makeStream();
    Channel& channel() { return *m_ch; }
    PObject& request() { return *m_request; }
    // The end of a request: rc when it failed, -1 for a reply that reports an error (logged with
    // its code and reason), else 0. name names the request in the log.
    int checkReply(const char* name, int rc, const PObject& response) const;
    // Every payload file the stream created during this job, in order.
    std::vector<ustring> receivedFiles() const;

private:
    std::unique_ptr<PStream> m_stream; // guarded by m_stream_lock (read by the progress timer)
    std::unique_ptr<Channel> m_ch;
    std::unique_ptr<PObject> m_request;
    PathInfo m_path_info;
    int m_abort = 0; // written and read only through setAbortFlag/abortFlagIsSet

    mutable std::mutex m_stream_lock; // guards m_stream
    mutable std::mutex m_names_lock;  // guards m_received
    std::vector<ustring> m_received;
};
