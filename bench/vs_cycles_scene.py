# Run by bench/vs_cycles.sh inside `blender -b --factory-startup`: reads a
# scene package of native meshes (scene.json and its mesh payloads) and the
# job, builds the same scene vertex for vertex in an empty Blender file and
# renders it with Cycles on the CPU: the job's size and spp, direct light
# only, no denoising or adaptive sampling, one PNG written.
#
#   blender -b --factory-startup -P vs_cycles_scene.py -- PACKAGE JOB THREADS OUTPUT_PNG
import json
import math
import os
import sys

import bpy
from mathutils import Matrix, Quaternion, Vector

package, job_path, threads, output = sys.argv[sys.argv.index("--") + 1:]
scene_doc = json.load(open(os.path.join(package, "scene.json")))
job = json.load(open(job_path))

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene


def local_matrix(node):
    x, y, z, w = node["rotation"]
    return (Matrix.Translation(Vector(node["translation"])) @ Quaternion((w, x, y, z)).to_matrix().to_4x4()
            @ Matrix.Diagonal(Vector(node["scale"] + [1.0])))


def build_mesh(asset):
    payload = json.load(open(os.path.join(package, asset["path"])))
    positions, indices = payload["positions"], payload["indices"]
    triangles = len(indices) // 3
    mesh = bpy.data.meshes.new(asset["id"])
    mesh.vertices.add(len(positions) // 3)
    mesh.vertices.foreach_set("co", positions)
    mesh.loops.add(len(indices))
    mesh.loops.foreach_set("vertex_index", indices)
    mesh.polygons.add(triangles)
    mesh.polygons.foreach_set("loop_start", range(0, len(indices), 3))
    mesh.polygons.foreach_set("loop_total", [3] * triangles)
    # Smooth where the payload has normals: the renderer interpolates them.
    mesh.polygons.foreach_set("use_smooth", [payload["normals"] is not None] * triangles)
    mesh.update()
    return mesh


def grey_material(record):
    material = bpy.data.materials.new(record["id"])
    material.use_nodes = True
    nodes = material.node_tree.nodes
    nodes.clear()
    diffuse = nodes.new("ShaderNodeBsdfDiffuse")
    diffuse.inputs["Color"].default_value = record["baseColor"] + [1.0]
    out = nodes.new("ShaderNodeOutputMaterial")
    material.node_tree.links.new(diffuse.outputs["BSDF"], out.inputs["Surface"])
    return material


meshes = {a["id"]: build_mesh(a) for a in scene_doc["assets"] if a["kind"] == "mesh"}
materials = {m["id"]: grey_material(m) for m in scene_doc["materials"]}
cameras = {c["nodeId"]: c for c in scene_doc["cameras"]}
lights = {l["nodeId"]: l for l in scene_doc["lights"]}

objects = {}
for node in scene_doc["nodes"]:
    data = None
    if node["assetId"] in meshes:
        data = meshes[node["assetId"]]
        override = node["materialOverrides"][0]["materialId"] if node["materialOverrides"] else None
        if override and not data.materials:
            data.materials.append(materials[override])
    elif node["id"] in cameras:
        record = cameras[node["id"]]
        data = bpy.data.cameras.new(record["id"])
        data.sensor_fit = "VERTICAL"
        data.angle_y = math.radians(record["fovYDegrees"])
        data.clip_start, data.clip_end = record["near"], record["far"]
    elif node["id"] in lights:
        record = lights[node["id"]]
        if record["kind"] != "directional":
            sys.exit("vs_cycles_scene: only directional lights are built")
        data = bpy.data.lights.new(record["id"], "SUN")
        data.angle = 0.0
        data.energy = record["intensity"]
        data.use_shadow = record["castShadow"]
    obj = bpy.data.objects.new(node["id"], data)
    obj.matrix_basis = local_matrix(node)
    scene.collection.objects.link(obj)
    objects[node["id"]] = obj
for node in scene_doc["nodes"]:
    if node["parentId"] is not None:
        objects[node["id"]].parent = objects[node["parentId"]]

camera_node = next(c["nodeId"] for c in scene_doc["cameras"] if c["id"] == job["cameraId"])
scene.camera = objects[camera_node]
scene.world = bpy.data.worlds.new("black")
scene.world.color = (0.0, 0.0, 0.0)
scene.view_settings.view_transform = "Standard"  # linear to sRGB, as the PNG twin

render = scene.render
render.engine = "CYCLES"
render.resolution_x, render.resolution_y = job["width"], job["height"]
render.resolution_percentage = 100
render.film_transparent = job["output"]["background"] == "transparent"
render.threads_mode = "FIXED"
render.threads = int(threads)
render.image_settings.file_format = "PNG"
render.image_settings.color_mode = "RGBA"
render.filepath = output
cycles = scene.cycles
cycles.device = "CPU"
cycles.samples = job["quality"]["spp"]
cycles.use_adaptive_sampling = False
cycles.use_denoising = False
cycles.max_bounces = 0
cycles.filter_width = 2.0 * job["quality"]["filter"]["radius"]
bpy.ops.render.render(write_still=True)
