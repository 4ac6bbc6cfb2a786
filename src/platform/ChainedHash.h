// Integer-keyed hash map with a chain of nodes per bucket (instance ids, object indices, the
// entries of ds_map). New nodes go to the end of their bucket and an insert never looks for
// an equal key, so a key may appear more than once; finds take the first node in chain order.
// Buckets grow only in a map made to (growAt): the others keep the bucket count they were made
// with, so that their bucket order, which ds_map's iteration shows, stays as it was.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/MemoryManager.h"

// Values are pointers to T (T may be void for raw blocks).
template <typename T>
class ChainedHash {
public:
    struct Node {
        Node* previous;
        Node* next;
        int32_t key;
        T* value;
    };
    struct Bucket {
        Node* first;
        Node* last;
    };

    Bucket* buckets = nullptr;
    int32_t mask = 0;  // bucket count - 1
    int32_t count = 0;
    // When set, moved by every insert, unlink and clear, so that a lookup kept outside the map
    // can tell whether the map still gives what it gave then.
    uint64_t* changes = nullptr;
    // When above 0, an insert that leaves more than growAt nodes a bucket doubles the buckets,
    // so that a find walks short chains however many keys the map holds.
    int32_t growAt = 0;

    // bucketCount buckets and mask bucketCount - 1 (a power of two spreads keys over all of
    // them); fewer than one bucket is taken as one.
    explicit ChainedHash(int32_t bucketCount)
    {
        if (bucketCount < 1) bucketCount = 1;
        buckets = static_cast<Bucket*>(QV_ALLOC(sizeof(Bucket) * static_cast<size_t>(bucketCount), true));
        mask = bucketCount - 1;
    }
    ~ChainedHash()
    {
        Clear(0);
        QV_FREE(buckets);
    }
    ChainedHash(const ChainedHash&) = delete;
    ChainedHash& operator=(const ChainedHash&) = delete;

    int32_t BucketCount() const { return mask + 1; }
    Bucket& BucketOf(int32_t key) const { return buckets[static_cast<uint32_t>(key) & static_cast<uint32_t>(mask)]; }

    // Appends a node for (key, value) at the end of its bucket.
    Node* Insert(int32_t key, T* value)
    {
        Node* node = static_cast<Node*>(QV_ALLOC(sizeof(Node), false));
        Changed();
        node->key = key;
        node->value = value;
        Append(BucketOf(key), node);
        ++count;
        if (growAt > 0 && count / growAt > mask && mask < kMaxGrownMask) [[unlikely]] Grow();
        return node;
    }

    // The first node with the key in chain order, or null.
    Node* FindNode(int32_t key) const
    {
        for (Node* node = BucketOf(key).first; node != nullptr; node = node->next) {
            if (node->key == key) return node;
        }
        return nullptr;
    }
    // The value of the first node with the key; null when there is none (or the value is null).
    T* Find(int32_t key) const
    {
        Node* node = FindNode(key);
        return node != nullptr ? node->value : nullptr;
    }

    // Unlinks and frees the first node with the key; the value is the caller's.
    bool Delete(int32_t key)
    {
        Node* node = FindNode(key);
        if (node == nullptr) return false;
        DeleteNode(node);
        return true;
    }

    // Unlinks and frees a node of this map; the value is the caller's.
    void DeleteNode(Node* node)
    {
        Unlink(node);
        QV_FREE(node);
    }

    // Unlinks a node of this map without freeing it.
    void Unlink(Node* node)
    {
        Changed();
        Bucket& bucket = BucketOf(node->key);
        if (node->previous != nullptr)
            node->previous->next = node->next;
        else
            bucket.first = node->next;
        if (node->next != nullptr)
            node->next->previous = node->previous;
        else
            bucket.last = node->previous;
        node->previous = node->next = nullptr;
        --count;
    }

    // Frees every node, bucket by bucket from the last to the first and in chain order within
    // one (each chain is detached before its nodes go). Mode 1 first deletes each value
    // (objects made with new), mode 2 frees it (memory-manager blocks), mode 3 runs its
    // destructor and frees it (objects built in memory-manager blocks); any other mode leaves
    // the values alone. The buckets stay, so the map can be filled again at once.
    void Clear(int mode)
    {
        if (mask < 0 || buckets == nullptr) return;
        Changed();
        for (int32_t b = mask; b >= 0; --b) {
            Node* node = buckets[b].first;
            buckets[b].first = buckets[b].last = nullptr;
            while (node != nullptr) {
                Node* next = node->next;
                ReleaseValue(node->value, mode);
                QV_FREE(node);
                --count;
                node = next;
            }
        }
        count = 0;
    }

    // Bucket order, chain order within a bucket: the first node, or null for an empty map.
    Node* First() const { return FirstFrom(0); }
    // The node after this one in the same order, or null.
    Node* Next(const Node* node) const
    {
        if (node->next != nullptr) return node->next;
        return FirstFrom(static_cast<int32_t>(static_cast<uint32_t>(node->key) & static_cast<uint32_t>(mask)) + 1);
    }

    template <typename F>
    void ForEach(F&& visit) const
    {
        for (Node* node = First(); node != nullptr; node = Next(node)) visit(node->key, node->value);
    }

private:
    static constexpr int32_t kMaxGrownMask = (1 << 24) - 1;

    // Twice the buckets, every node relinked where its key now falls. A new bucket takes its
    // nodes from one old bucket alone, walked in chain order, so equal keys keep their order
    // and finds still take the first one inserted; the nodes themselves stay where they are.
    void Grow()
    {
        const int32_t oldCount = mask + 1;
        const int32_t newMask = 2 * oldCount - 1;
        auto* grown = static_cast<Bucket*>(QV_ALLOC(sizeof(Bucket) * static_cast<size_t>(newMask + 1), true));
        if (grown == nullptr) return;
        for (int32_t b = 0; b < oldCount; ++b) {
            Node* node = buckets[b].first;
            while (node != nullptr) {
                Node* const next = node->next;
                Append(grown[static_cast<uint32_t>(node->key) & static_cast<uint32_t>(newMask)], node);
                node = next;
            }
        }
        QV_FREE(buckets);
        buckets = grown;
        mask = newMask;
        Changed();
    }

    static void Append(Bucket& bucket, Node* node)
    {
        node->previous = bucket.last;
        node->next = nullptr;
        if (bucket.last != nullptr)
            bucket.last->next = node;
        else
            bucket.first = node;
        bucket.last = node;
    }

    void Changed()
    {
        if (changes != nullptr) ++*changes;
    }

    Node* FirstFrom(int32_t bucket) const
    {
        for (; bucket <= mask; ++bucket) {
            if (buckets[bucket].first != nullptr) return buckets[bucket].first;
        }
        return nullptr;
    }

    static void ReleaseValue(T* value, int mode)
    {
        if (value == nullptr) return;
        if constexpr (std::is_void_v<T>) {
            if (mode & 2) QV_FREE(value);
        } else if (mode == 1) {
            delete value;
        } else if (mode == 2) {
            QV_FREE(value);
        } else if (mode == 3) {
            value->~T();
            QV_FREE(value);
        }
    }
};
