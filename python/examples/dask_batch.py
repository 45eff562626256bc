"""Fits tens of thousands of point sets on a Dask cluster.

    python3 dask_batch.py [SCHEDULER_ADDRESS]

Without an address it starts a local cluster of worker processes on this
machine; with one (for example tcp://10.0.0.5:8786) it runs the same code on
that cluster. Every worker needs the cfit package installed.
"""
import functools
import sys
import time

import numpy as np

import cfit


def fit_on_cluster(client, kind, inputs, chunk_size=1000, **options):
    """Fits every input on the cluster's workers, chunk_size inputs per task.

    The results come back in order, as cfit.fit_many gives them: a failed
    fit is a cfit.FitError in its place.
    """
    starts = range(0, len(inputs), chunk_size)
    # Each chunk travels as one array and is split into its inputs again on
    # a worker: one transfer per chunk instead of one per input. Keys of
    # their own (not hashed from the data) keep a repeated call from meeting
    # the tasks of an earlier one while those are being released.
    packed = client.scatter([np.concatenate(inputs[i:i + chunk_size]) for i in starts], hash=False)
    ends = [np.cumsum([len(points) for points in inputs[i:i + chunk_size]])[:-1] for i in starts]
    chunks = client.map(np.split, packed, ends, pure=False)
    fits = client.map(functools.partial(cfit.fit_many, kind, **options), chunks, pure=False)
    return [fit for chunk in client.gather(fits) for fit in chunk]


def make_point_sets(count, points_per_set, seed):
    """Noisy segments of random lines, one far outlier in each."""
    rng = np.random.default_rng(seed)
    angles = rng.uniform(0.0, np.pi, count)
    along = rng.uniform(-5.0, 5.0, (count, points_per_set))
    across = rng.normal(0.0, 0.02, (count, points_per_set))
    across[:, 0] += 3.0
    directions = np.stack([np.cos(angles), np.sin(angles)], axis=1)[:, None, :]
    normals = np.stack([-np.sin(angles), np.cos(angles)], axis=1)[:, None, :]
    points = along[..., None] * directions + across[..., None] * normals
    return list(points)


def main(address=None):
    from dask.distributed import Client, LocalCluster

    inputs = make_point_sets(50_000, 20, seed=1)
    cluster = None if address else LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None)
    with Client(address or cluster) as client:
        start = time.monotonic()
        fits = fit_on_cluster(client, "line", inputs, chunk_size=5000, ignore=1)
        seconds = time.monotonic() - start
    if cluster is not None:
        cluster.close()
    failed = sum(isinstance(fit, cfit.FitError) for fit in fits)
    errors = np.array([fit.rms_error for fit in fits if not isinstance(fit, cfit.FitError)])
    print(f"{len(fits)} point sets in {seconds:.2f} s: {failed} failed, "
          f"median rms_error {np.median(errors):.4f}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else None)
